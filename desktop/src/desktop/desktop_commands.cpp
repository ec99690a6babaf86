#include "desktop/desktop_commands.hpp"

#include <fmt/format.h>

#include <system_error>

#include "desktop/text.hpp"
#include "rulvo_rpc/client/paths.hpp"
#include "shell/main_window.hpp"
#include "shell/quit.hpp"

namespace rulvo_desktop_lib::desktop {

std::expected<void, TunnelError> open_dir(App app, std::filesystem::path path) {
    // Only folders: a file would be run or opened by whatever handles its type.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return std::unexpected(internal(fmt::format("{} is not a folder", lossy_utf8(path.native()))));
    if (auto opened = app.platform().open_path(path); !opened) return std::unexpected(internal(opened.error().message));
    return {};
}

std::expected<void, TunnelError> reveal_daemon_logs(App app) {
    return open_dir(std::move(app), rulvo_rpc::client::app_data_dir() / "logs");
}

void show_main_window(App app, std::optional<std::string> to) { shell::show_main(app, std::move(to)); }

void quit_app(App app) {
    Runtime& runtime = app.runtime();
    // Not awaited: the command answers as soon as quitting has begun.
    runtime.spawn(shell::quit(std::move(app)));
}

}  // namespace rulvo_desktop_lib::desktop
