// rulvo-desktop: for now it starts the loop with both windows and the status item; the start-up
// order, commands and supervisor join it later.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "context.hpp"
#include "rulvo_platform/gtk_platform.hpp"

namespace platform = rulvo_platform;

namespace {

platform::Menu tray_menu() {
    return platform::Menu{{platform::MenuAction{"open", "Open Rulvo", true, std::nullopt}, platform::MenuSeparator{},
                           platform::MenuAction{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"}}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const rulvo_desktop_lib::AppContext context = rulvo_desktop_lib::run::inner();

    auto created = platform::GtkPlatform::create(context.shell, args);
    if (!created) {
        fmt::print(stderr, "error while building the Rulvo desktop app: {}\n", created.error().message);
        return 1;
    }
    platform::GtkPlatform& shell = **created;

    shell.set_menu_handler([&shell](const std::string& item, const std::string&) {
        if (item == "open") {
            (void)shell.unminimize_window("main");
            (void)shell.show_window("main");
            (void)shell.focus_window("main");
        } else if (item == "quit") {
            shell.exit(0);
        }
    });

    const auto ran = shell.run([&]() -> platform::Result<void> {
        const auto icon = context.default_window_icon;
        platform::StatusItemSpec item{
            "rulvo",
            platform::Icon{
                {icon.begin(), icon.end()}, rulvo_desktop_lib::window_icon_size, rulvo_desktop_lib::window_icon_size},
            false,
            "Rulvo: not running",
            tray_menu(),
            false};
        if (auto made = shell.create_status_item(std::move(item)); !made) return made;
        return shell.prepare_panel("menubar");
    });
    if (!ran) {
        fmt::print(stderr, "Failed to setup app: {}\n", ran.error().message);
        return 1;
    }
    return *ran;
}
