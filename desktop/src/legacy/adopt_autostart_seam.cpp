#include "legacy/seams.hpp"

namespace rulvo_desktop_lib::legacy {

// Nothing of the former application is adopted in this build.
void adopt_autostart(const App&) {}

}  // namespace rulvo_desktop_lib::legacy
