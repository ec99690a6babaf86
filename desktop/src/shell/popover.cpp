/*
 * Keeps the popover panel's process-wide state and drives the panel from status-item events.
 * on_tray_event records the item's rectangle on every event except a double click. A left-button
 * release toggles the panel: hide_popover stamps the hide time, and showing first places the panel
 * under the recorded rectangle, or at the monitor's top-right corner when that fails. A successful
 * prepare must come first, because until then the panel is neither queried nor shown. An
 * injectable clock and the hide time together ignore a click that lands just after a hide.
 */
#include "shell/popover.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "log.hpp"

namespace rulvo_desktop_lib::shell::popover {

namespace {

constexpr std::string_view log_module = "rulvo_desktop_lib::shell::popover";

std::mutex tray_rect_mutex;
std::optional<rulvo_platform::TrayRect> tray_rect_slot;  // the last status-item frame; never cleared
// Milliseconds on now_ms's clock of the last hide that found the panel showing; 0 until then.
std::atomic<std::uint64_t> hidden_at{0};
// Set only by a successful prepare; until then panel_visible answers false without asking the
// platform, and on_tray_event never calls show_panel.
std::atomic<bool> panel_ready{false};  // the panel registry holds `menubar`

// Guards clock_override, which set_clock may replace on one thread while now_ms reads it on
// another.
std::mutex clock_mutex;
Clock clock_override;

// An override is called with clock_mutex held, so it must not call set_clock itself.
std::uint64_t now_ms() {
    std::scoped_lock lock(clock_mutex);
    return clock_override ? clock_override() : wall_clock_ms();
}

// Nearest integer, halves away from zero, clamped to 32 bits; not-a-number is 0.
std::int32_t to_pixel(double value) {
    if (std::isnan(value)) return 0;
    // For example, 2.5 becomes 3, -2.5 becomes -3, and 3e10 is clamped to the largest 32-bit
    // value.
    const double rounded = std::round(value);
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// False before prepare, and also when the visibility query fails or reports the window hidden.
bool panel_visible(const App& app) {
    if (!panel_ready.load()) return false;
    const auto visible = app.platform().is_window_visible(label);
    return visible && *visible;
}

// The top-right corner of the monitor that holds the window; a failure leaves the window where it is.
void place_at_fallback(const App& app) {
    rulvo_platform::Platform& platform = app.platform();
    const auto monitor = platform.current_monitor(label);
    // A failed query and a window on no monitor both leave the position unchanged.
    if (!monitor || !*monitor) return;
    const auto size = platform.outer_size(label);
    if (!size) return;
    const auto& m = **monitor;
    // Computed in 64 bits so the sum cannot overflow. For example, a monitor at x 1920 that is
    // 2560 wide, with a 400-wide window, gives x 4080.
    const std::int64_t x = std::int64_t{m.position.x} + m.size.width - size->width;
    (void)platform.set_position(label, {to_pixel(static_cast<double>(x)), m.position.y});
}

}  // namespace

// Whole seconds times 1000 plus the millisecond remainder, with the product checked before it is
// formed; a time before the epoch answers 0.
std::uint64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const auto whole = static_cast<std::uint64_t>(seconds.count());
    // Saturates instead of wrapping when seconds times 1000, plus up to 999, would not fit.
    if (whole > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000)
        return std::numeric_limits<std::uint64_t>::max();
    return whole * 1000 + static_cast<std::uint64_t>(millis.count());
}

// now_ms tests the override before calling it, so an empty function falls back to the wall clock.
void set_clock(Clock clock) {
    std::scoped_lock lock(clock_mutex);
    clock_override = std::move(clock);
}

std::uint64_t hidden_at_ms() { return hidden_at.load(); }

std::optional<rulvo_platform::TrayRect> tray_rect() {
    std::scoped_lock lock(tray_rect_mutex);
    return tray_rect_slot;
}

// Returns every piece of this file's state to its initial value, the wall clock included.
void reset_for_tests() {
    {
        std::scoped_lock lock(tray_rect_mutex);
        tray_rect_slot.reset();
    }
    hidden_at = 0;
    panel_ready = false;
    set_clock({});
}

rulvo_platform::Result<void> prepare(const App& app) {
    rulvo_platform::Platform& platform = app.platform();
    // A failed conversion is returned unchanged and leaves panel_ready false.
    if (auto converted = platform.prepare_panel(label); !converted) return converted;
    panel_ready = true;
    // Setting the level and the collection behaviour cannot fail on the panel.
    (void)platform.set_panel_level(label, window_level);
    (void)platform.set_panel_collection_behaviour(label, collection_behaviour);
    // Only a rejected style is tolerated: the popover still works as an activating panel, and
    // prepare still succeeds.
    if (auto styled = platform.add_panel_style(label, non_activating_style_bit); !styled) {
        log_target(log_module)
            ->warn("the popover stays an activating panel: {}",
                   "AppKit rejected the panel style mask: " + styled.error().message);
    }
    return {};
}

void hide_popover(const App& app) {
    // A hide of a panel that is not showing changes nothing, so the debounce restarts only when
    // something is actually hidden.
    if (!panel_visible(app)) return;
    hidden_at = now_ms();
    (void)app.platform().hide_window(label);
}

rulvo_platform::Result<void> place_popover(const App& app) {
    rulvo_platform::Platform& platform = app.platform();
    const auto rect = tray_rect();
    if (!rect) return rulvo_platform::fail("no status item position is known");
    const auto sf = platform.scale_factor(label);
    if (!sf) return std::unexpected(sf.error());
    // The item's frame in physical pixels, scaled by the popover window's own factor.
    const double factor = rect->units == rulvo_platform::RectUnits::logical ? *sf : 1.0;
    const double x = rect->x * factor;
    const double y = rect->y * factor;
    const double w = rect->width * factor;
    const double h = rect->height * factor;
    const auto outer = platform.outer_size(label);
    if (!outer) return std::unexpected(outer.error());
    const double pw = outer->width;
    const double cx = x + w * 0.5;
    const double cy = y + h * 0.5;
    const auto monitor = platform.monitor_from_point(cx, cy);
    if (!monitor) return std::unexpected(monitor.error());
    // Centred under the item: with a 300-wide panel and centre 2024, px starts at 1874, before
    // clamping.
    double px = cx - pw * 0.5;
    double py = y + h + gap_below_item * *sf;
    // When no monitor holds the item's centre, the unclamped position is used.
    if (*monitor) {
        const auto& m = **monitor;
        const double wx = m.work_area_position.x;
        const double wy = m.work_area_position.y;
        const double ww = m.work_area_size.width;
        const double lo = wx + side_margin * *sf;
        // hi never drops below lo, so a panel wider than the work area is pinned at the left
        // margin instead of giving clamp an inverted range.
        const double hi = std::max(wx + ww - pw - side_margin * *sf, lo);
        px = std::clamp(px, lo, hi);
        // Only the top edge is kept inside the work area; nothing limits the bottom.
        py = std::max(py, wy);
    }
    return platform.set_position(label, {to_pixel(px), to_pixel(py)});
}

void on_tray_event(const App& app, const rulvo_platform::TrayEvent& event) {
    using rulvo_platform::TrayEventKind;
    // A double click neither toggles the panel nor updates the recorded rectangle.
    if (event.kind == TrayEventKind::double_click) return;
    {
        std::scoped_lock lock(tray_rect_mutex);
        // Every other event, a press included, refreshes the rectangle, so placement uses the
        // item's latest frame.
        tray_rect_slot = event.rect;
    }
    if (event.kind != TrayEventKind::click || event.button != rulvo_platform::MouseButton::left ||
        event.state != rulvo_platform::ButtonState::up) {
        return;
    }
    // A click that ends right after a hide (by focus loss, say) must not reopen the popover at once.
    const std::uint64_t now = now_ms();
    const std::uint64_t hidden = hidden_at.load();
    // A clock that has gone backwards gives 0 elapsed, which counts as too soon. For example, a
    // hide at 1000 and a click at 1200 is 200 ms, under 250, so the click is ignored.
    const std::uint64_t elapsed = now > hidden ? now - hidden : 0;
    if (elapsed < click_debounce_ms) return;

    // A click on a showing panel hides it, and that hide restarts the debounce.
    if (panel_visible(app)) {
        hide_popover(app);
        return;
    }
    rulvo_platform::Platform& platform = app.platform();
    if (platform.has_window(label)) {
        // Placement is tried only when the window exists; if it fails, the window goes to the
        // monitor's top-right corner.
        if (!place_popover(app)) place_at_fallback(app);
    }
    // Without a successful prepare, the click at most moves the window.
    if (panel_ready.load()) (void)platform.show_panel(label);
}

}  // namespace rulvo_desktop_lib::shell::popover
