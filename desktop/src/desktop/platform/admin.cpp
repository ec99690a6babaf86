/*
 * Turns the command link's administrator work into data and then into a process to run. link_step
 * and unlink_step build an AdminStep whose argument order matches the positional parameters of the
 * fixed scripts. osascript_argv wraps the step in an AppleScript for macOS, and shell_argv wraps
 * it for /bin/sh. admin runs the shell vector through the platform's privileged runner and turns
 * the process outcome into success, a cancellation (`usage`) or an `internal` error.
 */
#include "desktop/platform/admin.hpp"

#include <fmt/format.h>

#include "desktop/text.hpp"
#include "rulvo_platform/platform.hpp"

namespace rulvo_desktop_lib::desktop::platform {

namespace fs = std::filesystem;
using rulvo_rpc::error::ErrorCode;

namespace {

constexpr std::string_view osascript = "/usr/bin/osascript";
constexpr std::string_view default_folder = "/usr/local/bin";
constexpr std::string_view cancelled_mark = "(-128)";
// pkexec's status when the person dismissed the password dialog.
constexpr int pkexec_dismissed = 126;

// `--` ends the options, and -n/-T replace a link to a folder instead of writing into the folder.
constexpr std::string_view link_script =
    "set -e\n"
    "/bin/mkdir -p -- \"$3\"\n"
    "/bin/ln -sfnT -- \"$1\" \"$2\"\n"
    "if [ \"$#\" -ge 4 ]; then /bin/rm -f -- \"$4\"; fi\n";
constexpr std::string_view unlink_script = "/bin/rm -f -- \"$1\"\n";

std::string trimmed(std::string_view text) {
    // Trimming text made only of blanks gives an empty string rather than a one-character slice.
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

AdminStep link_step(const fs::path& exe, const fs::path& link, const std::optional<fs::path>& former) {
    // A bare link name has no parent, so the folder falls back: link "rulvo" gives the folder
    // "/usr/local/bin", which mkdir -p then creates if needed.
    const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(default_folder);
    // The order is executable, link, folder; it must match $1..$3 of link_script and items 1..3 of
    // the AppleScript.
    AdminStep step{former ? AdminAction::link_and_remove_former : AdminAction::link,
                   std::string(link_prompt),
                   {exe.string(), link.string(), folder.string()}};
    // The fourth argument makes `"$#" -ge 4` true in the shell script and is item 4 in the
    // AppleScript, so the former link is removed in the same privileged run.
    if (former) step.arguments.push_back(former->string());
    return step;
}

AdminStep unlink_step(const fs::path& link) {
    return AdminStep{AdminAction::unlink, std::string(unlink_prompt), {link.string()}};
}

std::string osascript_shell_command(AdminAction action) {
    switch (action) {
    // `quoted form of` makes each path one shell word, so spaces or quotes in it cannot split or
    // extend the command.
    case AdminAction::unlink: return R"(/bin/rm -f -- " & quoted form of (item 1 of argv) & ")";
    case AdminAction::link:
    case AdminAction::link_and_remove_former: break;
    }
    // The parts are joined with &&, so a failed mkdir or ln stops the line, as set -e does in the
    // shell script.
    std::string text =
        R"(/bin/mkdir -p -- " & quoted form of (item 3 of argv) & " && /bin/ln -sfn -- " & quoted form of (item 1 of argv) & " " & quoted form of (item 2 of argv) & ")";
    if (action == AdminAction::link_and_remove_former)
        text += R"( && /bin/rm -f -- " & quoted form of (item 4 of argv) & ")";
    return text;
}

std::string osascript_script(AdminAction action) {
    return fmt::format(
        "on run argv\ndo shell script \"{}\" with prompt (last item of argv) with administrator "
        "privileges\nend run",
        osascript_shell_command(action));
}

std::vector<std::string> osascript_argv(const AdminStep& step) {
    std::vector<std::string> argv{std::string(osascript), "-e", osascript_script(step.action)};
    argv.insert(argv.end(), step.arguments.begin(), step.arguments.end());
    argv.push_back(step.prompt);
    return argv;
}

std::vector<std::string> shell_argv(const AdminStep& step) {
    // Only the action picks the script; the prompt is not part of the shell vector.
    const std::string_view script = step.action == AdminAction::unlink ? unlink_script : link_script;
    // After the script comes $0, then the paths as $1, $2, ...
    std::vector<std::string> argv{"/bin/sh", "-c", std::string(script), "rulvo-cli"};
    argv.insert(argv.end(), step.arguments.begin(), step.arguments.end());
    return argv;
}

std::expected<void, TunnelError> admin_outcome(const rulvo_platform::Result<rulvo_platform::ProcessOutcome>& run) {
    // The process could not be run at all, so the platform's message is passed on as `internal`.
    if (!run) return std::unexpected(TunnelError::make(ErrorCode::Internal, run.error().message));
    if (run->exit_code == 0) return {};
    // Standard error is made valid UTF-8 and trimmed so it can go into the message as it is.
    const std::string err = trimmed(lossy_utf8(run->standard_error));
    // Either sign is read as the password prompt being turned down, which is answered as `usage`
    // rather than `internal`.
    if (err.find(cancelled_mark) != std::string::npos || run->exit_code == pkexec_dismissed)
        return std::unexpected(TunnelError::make(ErrorCode::Usage, "Installing rulvo on PATH was cancelled"));
    return std::unexpected(
        TunnelError::make(ErrorCode::Internal, fmt::format("could not install rulvo on PATH: {}", err)));
}

std::expected<void, TunnelError> admin(rulvo_platform::Platform& platform, const AdminStep& step) {
    return admin_outcome(platform.run_privileged(shell_argv(step)));
}

}  // namespace rulvo_desktop_lib::desktop::platform
