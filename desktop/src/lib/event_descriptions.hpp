#pragma once
// The UI events as the front end's generated bindings see them: each registered name with its payload's description.
#include <expected>
#include <string>
#include <vector>

#include "commands/command_description.hpp"
#include "rulvo_rpc/json/describe.hpp"

namespace rulvo_desktop_lib {

// In registration order. Fails when the registry refuses an event or a payload type has no description.
[[nodiscard]] std::expected<std::vector<EventDescription>, std::string> event_descriptions(
    rulvo_rpc::json::TypeRegistry& registry);

}  // namespace rulvo_desktop_lib
