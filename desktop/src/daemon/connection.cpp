#include "daemon/connection.hpp"

#include "daemon/relay.hpp"
#include "daemon/state.hpp"

namespace rulvo_desktop_lib::daemon {

void set_connection(const App& app, ConnectionState state, std::optional<std::string> error) {
    DaemonConnection next{state, std::move(error)};
    if (!app.state<Daemon>().update_connection(next)) return;
    // The icon first, from the stored state, so it is current before the pages hear of the change.
    refresh_tray(app);
    static_cast<void>(app.emit(next));
}

}  // namespace rulvo_desktop_lib::daemon
