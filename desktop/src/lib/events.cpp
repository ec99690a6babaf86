#include "lib/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "daemon/payloads.hpp"
#include "shell/navigate.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib {

std::expected<void, std::string> EventRegistry::add(std::type_index payload, std::string name) {
    const bool present = std::ranges::any_of(m_events, [&](const auto& entry) { return entry.first == name; });
    if (present) return std::unexpected(fmt::format("Another event with name {} is already registered!", name));
    m_events.emplace_back(std::move(name), payload);
    return {};
}

void EventRegistry::mount(App& app) const {
    for (const auto& [name, payload] : m_events) app.mount_event(payload, name);
}

std::expected<EventRegistry, std::string> application_events() {
    EventRegistry registry;
    for (auto added :
         {registry.add<daemon::DaemonConnection>("daemon-connection"),
          registry.add<daemon::DaemonEvent>("daemon-event"), registry.add<daemon::FollowedLog>("followed-log"),
          registry.add<shell::Navigate>("navigate"), registry.add<updater::UpdateProgress>("update-progress"),
          registry.add<updater::UpdateRequested>("update-requested")})
        if (!added) return std::unexpected(added.error());
    return registry;
}

std::expected<void, std::string> check_command_names(std::span<const std::string_view> names) {
    std::set<std::string_view> seen;
    for (std::string_view name : names) {
        if (!seen.insert(name).second) {
            return std::unexpected(
                fmt::format("Command '{}' is registered multiple times. Remove the duplicate registration.", name));
        }
    }
    return {};
}

}  // namespace rulvo_desktop_lib
