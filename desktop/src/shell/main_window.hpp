#pragma once
// The main window: shown by one operation, hidden instead of closed; the window and run event handlers; the
// single-instance hand-over.
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"

namespace rulvo_desktop_lib::shell {

// Cancels a pending full-screen hide, unminimises, shows and focuses `main`, hides the popover and, with a route,
// sends "navigate" to `main`. Main thread only; never fails.
void show_main(const App& app, std::optional<std::string> route);

// Every window event of every window, on the main thread.
rulvo_platform::CloseResponse on_window_event(const App& app, const rulvo_platform::WindowEvent& event);

// Every run event, on the main thread: exit installs a downloaded update, reopen shows the main window.
void on_run_event(const App& app, rulvo_platform::RunEvent event);

// A later launch handed over: show the main window on the main thread, without waiting. Any thread.
void hand_over(const App& app, std::vector<std::string> args, std::string working_dir);

}  // namespace rulvo_desktop_lib::shell
