#pragma once
// The front end's generated bindings: every named type as a TypeScript type, every command as a typed function and
// every UI event as a typed listener, written from the descriptions. Hand-written because the shapes are ours: the
// typed result, the bridge module and the JSON forms of our records.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_description.hpp"
#include "rulvo_rpc/json/describe.hpp"

namespace rulvo_desktop_lib {

// The command name in lower camel case ("site_update" -> "siteUpdate"); also for event names ("daemon-event").
[[nodiscard]] std::string lower_camel(std::string_view name);
// A declared name as the snake_case rule writes it ("AppNotRunning" -> "app_not_running").
[[nodiscard]] std::string snake_case(std::string_view name);

// The whole file. Fails on descriptions that cannot be written as TypeScript, such as two named types of one name or a
// reference to a type the registry does not hold.
[[nodiscard]] std::expected<std::string, std::string> render_bindings(const rulvo_rpc::json::TypeRegistry& registry,
                                                                      const std::vector<CommandDescription>& commands,
                                                                      const std::vector<EventDescription>& events);

}  // namespace rulvo_desktop_lib
