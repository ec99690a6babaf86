/*
 * Builds the front end's event descriptions by pairing each registered event's payload type with a
 * describer from a fixed table. It asks application_events for the registry and walks its events
 * in registration order. For each one it looks the payload's type_index up in the table and calls
 * the matching json::describe instantiation, which may add named types to the caller's registry.
 * If the registry fails, or a payload type is missing from the table, the whole call returns an
 * error string and no descriptions.
 */
#include "lib/event_descriptions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <typeindex>
#include <utility>

#include "daemon/payloads.hpp"
#include "lib/events.hpp"
#include "rulvo_rpc/json/codec.hpp"
#include "shell/navigate.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib {

namespace json = rulvo_rpc::json;

namespace {

using Describer = json::TypeRef (*)(json::TypeRegistry&);

template <class Payload>
std::pair<std::type_index, Describer> payload() {
    // The type_index keys the lookup against the registry's stored types. The function pointer
    // lets describe run only for payloads an event actually uses.
    return {typeid(Payload), &json::describe<Payload>};
}

}  // namespace

std::expected<std::vector<EventDescription>, std::string> event_descriptions(json::TypeRegistry& registry) {
    const std::array payloads = {payload<daemon::DaemonConnection>(), payload<daemon::DaemonEvent>(),
                                 payload<daemon::FollowedLog>(),      payload<shell::Navigate>(),
                                 payload<updater::UpdateProgress>(),  payload<updater::UpdateRequested>()};
    auto events = application_events();
    if (!events) return std::unexpected(events.error());
    std::vector<EventDescription> out;
    for (const auto& [name, type] : events->events()) {
        const auto* found = std::ranges::find(payloads, type, &std::pair<std::type_index, Describer>::first);
        if (found == payloads.end())
            return std::unexpected(fmt::format("the payload of event {} has no description", name));
        out.push_back(EventDescription{name, found->second(registry)});
    }
    return out;
}

}  // namespace rulvo_desktop_lib
