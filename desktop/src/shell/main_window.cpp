#include "shell/main_window.hpp"

#include "daemon/state.hpp"
#include "log.hpp"
#include "shell/full_screen.hpp"
#include "shell/navigate.hpp"
#include "shell/popover.hpp"
#include "updater/seams.hpp"

namespace rulvo_desktop_lib::shell {

namespace {

constexpr std::string_view main_label = "main";

// Only app paths reach the main page: "/..." but not "//host...", which a router could take for another origin.
bool is_app_route(std::string_view route) { return route.starts_with('/') && !route.starts_with("//"); }

}  // namespace

void show_main(const App& app, std::optional<std::string> route) {
    rulvo_platform::Platform& platform = app.platform();
    // A close still waiting for the end of full screen must not hide the window about to be shown.
    full_screen::cancel();
    if (platform.has_window(main_label)) {
        // Each request is made even when an earlier one was refused.
        (void)platform.unminimize_window(main_label);
        (void)platform.show_window(main_label);
        (void)platform.focus_window(main_label);
    }
    popover::hide_popover(app);
    if (!route) return;
    if (!is_app_route(*route)) {
        log_target(module_path)->warn("ignoring a navigation to {}: not an app path", *route);
        return;
    }
    (void)app.emit_to(main_label, Navigate{std::move(*route)});
}

rulvo_platform::CloseResponse on_window_event(const App& app, const rulvo_platform::WindowEvent& event) {
    using Kind = rulvo_platform::WindowEventKind;
    if (event.kind == Kind::close_requested && event.label == main_label) {
        // Closing the main window only hides it; in full screen it leaves full screen first.
        const auto full = app.platform().is_full_screen(main_label);
        if (full && *full) {
            full_screen::hide_once_exited(app, main_label);
        } else {
            (void)app.platform().hide_window(main_label);
        }
        return rulvo_platform::CloseResponse::prevent;
    }
    if (event.kind == Kind::focus_lost && event.label == popover::label) popover::hide_popover(app);
    if (event.kind == Kind::full_screen_changed)
        full_screen::on_full_screen_changed(app, event.label, event.full_screen);
    // The page that followed a log is gone and can no longer unfollow it.
    if (event.kind == Kind::page_replaced) app.state<daemon::Daemon>().page_replaced(event.label);
    return rulvo_platform::CloseResponse::allow;
}

void on_run_event(const App& app, rulvo_platform::RunEvent event) {
    switch (event) {
    case rulvo_platform::RunEvent::exit: updater::install_pending(app); break;
    case rulvo_platform::RunEvent::reopen: show_main(app, std::nullopt); break;
    case rulvo_platform::RunEvent::ready: break;
    }
}

void hand_over(const App& app, std::vector<std::string>, std::string) {
    // The arguments, "--hidden" included, and the working directory are ignored: a later launch only brings the
    // running one forward.
    app.platform().queue_on_main([app] { show_main(app, std::nullopt); });
}

}  // namespace rulvo_desktop_lib::shell
