#pragma once
// The administrator step of the command link as data, and how each platform runs it. Paths travel only as arguments:
// every script below is fixed text, so no path can change what runs.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rulvo_platform/types.hpp"
#include "rulvo_rpc/error.hpp"

namespace rulvo_platform {
class Platform;
}

namespace rulvo_desktop_lib::desktop::platform {

using rulvo_rpc::error::TunnelError;

enum class AdminAction { link, link_and_remove_former, unlink };

inline constexpr std::string_view link_prompt = "Rulvo wants to add the rulvo command to Terminal.";
inline constexpr std::string_view unlink_prompt = "Rulvo wants to remove the rulvo command from Terminal.";

struct AdminStep {
    AdminAction action = AdminAction::link;
    std::string prompt;
    // link: executable, link, link folder[, former link]; unlink: link.
    std::vector<std::string> arguments;

    friend bool operator==(const AdminStep&, const AdminStep&) = default;
};

// Link `link` to `exe` (making its folder first), removing `former` in the same step when given.
[[nodiscard]] AdminStep link_step(const std::filesystem::path& exe, const std::filesystem::path& link,
                                  const std::optional<std::filesystem::path>& former);
[[nodiscard]] AdminStep unlink_step(const std::filesystem::path& link);

// macOS: the shell line handed to AppleScript, the script, and osascript's argument vector.
[[nodiscard]] std::string osascript_shell_command(AdminAction action);
[[nodiscard]] std::string osascript_script(AdminAction action);
[[nodiscard]] std::vector<std::string> osascript_argv(const AdminStep& step);

// Linux: /bin/sh running a fixed script with the paths as positional parameters; the platform layer puts pkexec in
// front unless the process is root already.
[[nodiscard]] std::vector<std::string> shell_argv(const AdminStep& step);

// The outcome of the step: success, a cancelled prompt (`usage`), anything else `internal`.
[[nodiscard]] std::expected<void, TunnelError> admin_outcome(
    const rulvo_platform::Result<rulvo_platform::ProcessOutcome>& run);

// Runs the step through the platform and waits for it. Blocking: never on the main thread.
[[nodiscard]] std::expected<void, TunnelError> admin(rulvo_platform::Platform& platform, const AdminStep& step);

}  // namespace rulvo_desktop_lib::desktop::platform
