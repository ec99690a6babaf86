#include "shell/full_screen.hpp"

#include <optional>
#include <string>

namespace rulvo_desktop_lib::shell::full_screen {

namespace {

// The one pending wait: the window whose exit from full screen will hide it. Per thread, like the observer token
// it stands for; its users run on the main thread, so there is at most one in the process.
thread_local std::optional<std::string> waiting_for;

}  // namespace

void cancel() { waiting_for.reset(); }

bool waiting() { return waiting_for.has_value(); }

void hide_once_exited(const App& app, std::string_view label) {
    cancel();
    // The wait is in place before leaving full screen is asked for, so a fast transition cannot be missed.
    waiting_for = std::string(label);
    (void)app.platform().set_full_screen(label, rulvo_platform::FullScreen::off);
}

void on_full_screen_changed(const App& app, std::string_view label, bool full_screen) {
    if (full_screen || !waiting_for || *waiting_for != label) return;
    cancel();
    // Hidden after the notice has been delivered, not inside it.
    app.platform().queue_on_main([app, window = std::string(label)] { (void)app.platform().hide_window(window); });
}

}  // namespace rulvo_desktop_lib::shell::full_screen
