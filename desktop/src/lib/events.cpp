/*
 * Builds the application's fixed list of six UI events, and checks command names for duplicates at
 * start-up. EventRegistry keeps name and payload pairs in insertion order. Its add refuses a
 * repeated name, and mount hands each pair to App::mount_event. application_events fills a
 * registry from a literal table and stops at the first refusal. check_command_names works apart
 * from the registry.
 */
#include "lib/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "daemon/payloads.hpp"
#include "shell/navigate.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib {

std::expected<void, std::string> EventRegistry::add(std::type_index payload, std::string name) {
    // Only names must be unique; two events may carry the same payload type.
    const bool present = std::ranges::any_of(m_events, [&](const auto& entry) { return entry.first == name; });
    if (present) return std::unexpected(fmt::format("Another event with name {} is already registered!", name));
    m_events.emplace_back(std::move(name), payload);
    return {};
}

void EventRegistry::mount(App& app) const {
    for (const auto& [name, payload] : m_events) app.mount_event(payload, name);
}

std::expected<EventRegistry, std::string> application_events() {
    const std::pair<const char*, std::type_index> table[] = {
        {"daemon-connection", typeid(daemon::DaemonConnection)}, {"daemon-event", typeid(daemon::DaemonEvent)},
        {"followed-log", typeid(daemon::FollowedLog)},           {"navigate", typeid(shell::Navigate)},
        {"update-progress", typeid(updater::UpdateProgress)},    {"update-requested", typeid(updater::UpdateRequested)},
    };
    EventRegistry registry;
    // In order; the first refusal ends the registration.
    for (const auto& [name, payload] : table) {
        if (auto added = registry.add(payload, name); !added) return std::unexpected(added.error());
    }
    return registry;
}

std::expected<void, std::string> check_command_names(std::span<const std::string_view> names) {
    // The set holds views into the caller's names, which outlive it because it is local.
    std::set<std::string_view> seen;
    for (std::string_view name : names) {
        // insert reports false for a name already seen, so the first repeat is named: for {"a",
        // "b", "a"}, the third entry fails with 'a'. An empty span passes.
        if (!seen.insert(name).second) {
            return std::unexpected(
                fmt::format("Command '{}' is registered multiple times. Remove the duplicate registration.", name));
        }
    }
    return {};
}

}  // namespace rulvo_desktop_lib
