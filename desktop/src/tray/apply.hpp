#pragma once
#include "app.hpp"
#include "tray/tray_status.hpp"

namespace rulvo_desktop_lib::tray {

// Sets the icon and tooltip of the status item "rulvo" for `status`, on the main thread; a caller elsewhere waits
// until it is done. Never fails: a missing item, an undecodable image and refused changes are ignored.
void apply(const App& app, TrayStatus status);

}  // namespace rulvo_desktop_lib::tray
