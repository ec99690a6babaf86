#pragma once
// The command surface: the 50 commands the pages call, the dispatcher that the platform hands every call of them, and
// their descriptions for the front end's generated bindings.
#include <span>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/command_description.hpp"
#include "commands/command_entry.hpp"
#include "rulvo_platform/bridge.hpp"
#include "rulvo_rpc/json/describe.hpp"

namespace rulvo_desktop_lib {

inline constexpr std::size_t command_count = 50;

// The command list, in its fixed order.
[[nodiscard]] std::span<const CommandEntry, command_count> command_list();
// The 50 names in order, for start-up's duplicate check.
[[nodiscard]] std::span<const std::string_view> command_names();

// The entry of exactly `name` (case-sensitive), or none.
[[nodiscard]] const CommandEntry* find_command(std::string_view name);

// The platform's command handler. A synchronous command is answered before it returns; an asynchronous one from a task
// of the runtime. A name outside the list is answered "Command {} not found".
void dispatch(App app, rulvo_platform::Invocation invocation);

// One description per command, in list order; registers every named type they refer to.
[[nodiscard]] std::vector<CommandDescription> command_descriptions(rulvo_rpc::json::TypeRegistry& registry);

}  // namespace rulvo_desktop_lib
