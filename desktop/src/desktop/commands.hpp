#pragma once
// The bodies of the desktop-integration commands: folders and the daemon's logs, a followed log, the main window,
// quitting and the command-line link.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app.hpp"
#include "daemon/state.hpp"
#include "desktop/records.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/logs.hpp"

namespace rulvo_desktop_lib::desktop {

using rulvo_rpc::error::TunnelError;

// Opens a folder in the file browser; anything but a folder, or a failure to open it, is `internal`.
[[nodiscard]] std::expected<void, TunnelError> open_dir(App app, std::filesystem::path path);
// Opens the folder `logs` of the daemon's home folder.
[[nodiscard]] std::expected<void, TunnelError> reveal_daemon_logs(App app);

// Follows the daemon's log for `query`: lines arrive as "followed-log" tagged with the answered id.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint32_t, TunnelError>> logs_follow(
    App app, daemon::Daemon& daemon, rulvo_rpc::types::LogQuery query);

// Shows and focuses the main window, navigating it to `to` when given. Main thread.
void show_main_window(App app, std::optional<std::string> to);
// Starts quitting as the tray menu's Quit does and returns at once.
void quit_app(App app);

// The command-line link as the file system shows it.
[[nodiscard]] CliInstall cli_state();
[[nodiscard]] boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_install();
[[nodiscard]] boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_uninstall();

}  // namespace rulvo_desktop_lib::desktop
