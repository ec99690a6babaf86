#pragma once
// The one place that changes the connection status and tells the pages about it.

#include <optional>
#include <string>

#include "app.hpp"
#include "daemon/payloads.hpp"

namespace rulvo_desktop_lib::daemon {

// Stores the status; only when the state or the text differs from the stored one does it refresh the status icon and
// then emit "daemon-connection". Cannot fail.
void set_connection(const App& app, ConnectionState state, std::optional<std::string> error);

}  // namespace rulvo_desktop_lib::daemon
