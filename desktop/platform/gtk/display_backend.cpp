/*
 * Picks the GDK backend GTK may use from the session's environment variables, restricts GDK to it
 * before the display opens, and logs the choice. choose_display_backend makes the decision from a
 * DisplayEnvironment and touches nothing else. select_display_backend reads the process
 * environment into one and acts on the result. windows_can_be_placed later asks the opened display
 * whether it is a Wayland one.
 */
#include "display_backend.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace rulvo_platform {

namespace {

// An unset variable reads as an empty string, so unset and empty are treated alike below.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

DisplayBackend choose_display_backend(const DisplayEnvironment& environment) {
    // Either sign is enough: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is exactly "wayland".
    const bool wayland_session = !environment.wayland_display.empty() || environment.session_type == "wayland";
    if (!wayland_session) return DisplayBackend::x11;
    // GDK refuses to start when GDK_BACKEND names a backend the program does not allow.
    if (!environment.gdk_backend.empty()) return DisplayBackend::from_environment;
    // A set DISPLAY means XWayland is there to host GTK's X11 backend.
    return environment.x_display.empty() ? DisplayBackend::wayland : DisplayBackend::xwayland;
}

void select_display_backend() {
    const DisplayEnvironment environment{variable("WAYLAND_DISPLAY"), variable("DISPLAY"), variable("XDG_SESSION_TYPE"),
                                         variable("GDK_BACKEND")};
    switch (choose_display_backend(environment)) {
    case DisplayBackend::x11: break;
    case DisplayBackend::xwayland:
        gdk_set_allowed_backends("x11");
        spdlog::info("Wayland session: running on GTK's X11 backend through XWayland, so windows can be placed");
        break;
    case DisplayBackend::wayland:
        spdlog::info(
            "Wayland session without XWayland: running on Wayland, where windows cannot be placed; the "
            "popover opens where the compositor puts it");
        break;
    case DisplayBackend::from_environment:
        spdlog::info("Wayland session: GDK_BACKEND={} chooses the display backend", environment.gdk_backend);
        break;
    }
}

bool windows_can_be_placed() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    // With no display open yet the answer is true; only an open Wayland display says no.
    return display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display);
#else
    return true;
#endif
}

}  // namespace rulvo_platform
