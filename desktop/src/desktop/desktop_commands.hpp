#pragma once
// The bodies of the desktop-integration commands: folders and the daemon's logs, a followed log, the main window,
// quitting and the command-line link.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "caller.hpp"
#include "daemon/state.hpp"
#include "desktop/records.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/logs.hpp"

namespace rulvo_desktop_lib::desktop {

using rulvo_rpc::error::TunnelError;

// A local failure as the system's error: `internal` with the failure's text, unchanged.
[[nodiscard]] TunnelError internal(std::string_view text);

// Opens a folder in the file browser; anything but a folder, or a failure to open it, is `internal`.
[[nodiscard]] std::expected<void, TunnelError> open_dir(App app, std::filesystem::path path);
// Opens the folder `logs` of the daemon's home folder.
[[nodiscard]] std::expected<void, TunnelError> reveal_daemon_logs(App app);

// Follows the daemon's log for `query`: lines arrive as "followed-log" tagged with the answered id. The follow ends
// with logs_unfollow, with the connection, or when the calling page is replaced.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint32_t, TunnelError>> logs_follow(
    App app, daemon::Daemon& daemon, Caller caller, rulvo_rpc::types::LogQuery query);

// Shows and focuses the main window, navigating it to `to` when given. Main thread.
void show_main_window(App app, std::optional<std::string> to);
// Starts quitting as the tray menu's Quit does and returns at once.
void quit_app(App app);

// The command-line link as the file system shows it.
[[nodiscard]] CliInstall cli_state();
// Links the application's `rulvo` at the link place with one administrator prompt, removing the former
// application's link in the same step; answers the state read afterwards.
[[nodiscard]] boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_install(App app);
// Removes the link only when it is the application's own; any other state is answered unchanged.
[[nodiscard]] boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_uninstall(App app);

}  // namespace rulvo_desktop_lib::desktop
