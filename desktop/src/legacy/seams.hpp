#pragma once
// Adopting the former application's data folders and login item. Until that is built there is nothing to adopt.
#include <string_view>

#include "app.hpp"

namespace rulvo_desktop_lib::legacy {

// Before logging exists: failures go to standard error; never stops start-up.
void adopt_identifier_dirs(std::string_view identifier);

// From the setup hook; a failure is a warning.
void adopt_autostart(const App& app);

}  // namespace rulvo_desktop_lib::legacy
