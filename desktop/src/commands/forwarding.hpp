#pragma once
// The 33 forwarding commands, in the order of the command list.
#include <span>

#include "commands/command_entry.hpp"

namespace rulvo_desktop_lib::commands {

inline constexpr std::size_t forwarding_count = 33;

[[nodiscard]] std::span<const CommandEntry, forwarding_count> forwarding_commands();

}  // namespace rulvo_desktop_lib::commands
