#pragma once
// Closing the main window while it is in full screen: leave full screen first, hide once out.
#include "app.hpp"

namespace rulvo_desktop_lib::shell::full_screen {

// Registers the one pending wait, then asks the window to leave full screen. Main thread.
void hide_once_exited(const App& app, std::string_view label);

// Removes the pending wait, if any. Main thread.
void cancel();

// The platform's full-screen change notice, from the window-event handler: a window that has left full screen while
// a wait for it is pending gets hidden.
void on_full_screen_changed(const App& app, std::string_view label, bool full_screen);

[[nodiscard]] bool waiting();

}  // namespace rulvo_desktop_lib::shell::full_screen
