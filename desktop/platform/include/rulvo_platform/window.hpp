#pragma once
// A window as the configuration defines it. Each field notes what it means on Linux where that differs.
#include <cstdint>
#include <optional>
#include <string>

#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class TitleBarStyle {
    visible,
    // macOS draws a transparent title bar over the page. GTK has no such bar: the window keeps its
    // normal decorations, and the page's own drag areas still work through start_dragging.
    overlay,
};

enum class Theme { light, dark };

struct WindowDefinition {
    std::string label;
    std::string url;  // an application path served from the embedded assets
    std::string title;
    LogicalSize size;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;  // none: the window manager places it
    bool center = false;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;  // GTK: keep-above hint
    bool skip_taskbar = false;   // GTK: skip-taskbar and skip-pager hints
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;  // GTK: the window title is set empty
    // Where macOS puts the window buttons; GTK has none to move, so it is ignored there.
    std::optional<LogicalPosition> traffic_light_position;
    Rgba background;            // the window's and the web view's colour where the page does not paint
    Theme theme = Theme::dark;  // GTK: prefers the dark variant of the theme

    // Shared settings of both windows.
    bool create = true;
    bool drag_drop_enabled = true;  // GTK: files dropped onto the page reach the web view
    bool maximizable = true;        // GTK: no per-window switch; the window manager decides
    bool minimizable = true;        // GTK: no per-window switch; the window manager decides
    bool closable = true;           // GTK: deletable
    bool focus = true;              // takes focus when shown (GTK: focus-on-map)
    bool focusable = true;          // GTK: accept-focus
    bool shadow = true;             // GTK: drawn by the window manager
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_bottom = false;           // GTK: keep-below hint
    bool visible_on_all_workspaces = false;  // GTK: stick
    bool content_protected = false;          // no equivalent on X11
    bool accept_first_mouse = false;         // macOS only
    bool incognito = false;                  // GTK: an ephemeral website data manager
    bool zoom_hotkeys_enabled = false;
    bool use_https_scheme = false;  // the page scheme stays the custom one
    bool link_previews = true;      // macOS only
    bool general_autofill = true;   // macOS only
};

}  // namespace rulvo_platform
