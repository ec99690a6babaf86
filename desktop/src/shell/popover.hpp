#pragma once
// The popover panel: the `menubar` window dropped under the status item by a left click.
#include <chrono>
#include <cstdint>
#include <functional>

#include "app.hpp"

namespace rulvo_desktop_lib::shell::popover {

inline constexpr std::string_view label = "menubar";

// The macOS panel settings; the platform does the nearest thing where it has no such notion.
inline constexpr int window_level = 25;                       // the status window level
inline constexpr std::uint64_t collection_behaviour = 0x151;  // all spaces, stationary, ignores cycle, full-screen aux
inline constexpr std::uint64_t non_activating_style_bit = 128;  // non-activating panel
inline constexpr double gap_below_item = 6;                     // points
inline constexpr double side_margin = 8;                        // points inside the work area
inline constexpr std::uint64_t click_debounce_ms = 250;

// Wall-clock milliseconds since the Unix epoch; tests replace it.
using Clock = std::function<std::uint64_t()>;
[[nodiscard]] std::uint64_t wall_clock_ms();
void set_clock(Clock clock);  // an empty clock restores the wall clock

// Converts `menubar` into the panel and sets its level, collection behaviour and style. Main thread.
rulvo_platform::Result<void> prepare(const App& app);

// Records the hide time and hides the panel, when it shows. Main thread.
void hide_popover(const App& app);

// Every status-item event. Main thread.
void on_tray_event(const App& app, const rulvo_platform::TrayEvent& event);

// Moves `menubar` just under the last recorded status-item rectangle, inside the monitor's work area.
rulvo_platform::Result<void> place_popover(const App& app);

// The last hide time, and the recorded rectangle; process-wide.
[[nodiscard]] std::uint64_t hidden_at_ms();
[[nodiscard]] std::optional<rulvo_platform::TrayRect> tray_rect();
void reset_for_tests();

}  // namespace rulvo_desktop_lib::shell::popover
