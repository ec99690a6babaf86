#pragma once
// Which GDK backend the application runs on. On a Wayland session GTK's X11 backend through XWayland
// is preferred: a Wayland client cannot place its own windows, and the popover must open under the
// status item.
#include <string>

namespace rulvo_platform {

enum class DisplayBackend {
    x11,              // no Wayland session: GTK's default
    xwayland,         // a Wayland session with XWayland: GTK's X11 backend only
    wayland,          // a Wayland session without XWayland: windows cannot be placed
    from_environment  // GDK_BACKEND names the backend; it is left to GTK
};

struct DisplayEnvironment {
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string x_display;        // DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE
    std::string gdk_backend;      // GDK_BACKEND
};

[[nodiscard]] DisplayBackend choose_display_backend(const DisplayEnvironment& environment);

// Reads the environment, restricts GDK to the chosen backend and logs the choice. Call before GTK opens
// the display.
void select_display_backend();

// Whether the open display lets the application move its own windows (Wayland does not).
[[nodiscard]] bool windows_can_be_placed();

}  // namespace rulvo_platform
