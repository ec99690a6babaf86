#pragma once
// One entry of the command list: its name, how it runs, the keys it reads from the argument object and its doc text,
// with the dispatcher arm and the description made from its body's signature (commands/command_arm.hpp).
#include <array>
#include <cstddef>
#include <string_view>

#include "app.hpp"
#include "commands/command_description.hpp"
#include "rulvo_platform/bridge.hpp"

namespace rulvo_desktop_lib {

// No command reads more than two arguments.
inline constexpr std::size_t max_command_arguments = 2;

struct CommandEntry {
    std::string_view name;
    bool asynchronous = false;
    // The keys of the parameters read from the argument object, in parameter order.
    std::array<std::string_view, max_command_arguments> keys{};
    std::string_view docs;  // lines joined by "\n", without the leading space descriptions store
    // Reads the parameters, runs the body and answers, in place or in a task of the runtime.
    void (*run)(const CommandEntry& entry, App app, rulvo_platform::Invocation invocation) = nullptr;
    CommandDescription (*describe)(const CommandEntry& entry, rulvo_rpc::json::TypeRegistry& registry) = nullptr;
};

}  // namespace rulvo_desktop_lib
