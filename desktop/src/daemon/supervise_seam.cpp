#include "daemon/supervise.hpp"

namespace rulvo_desktop_lib::daemon {

// Until the supervisor is built the application stays unconnected.
boost::asio::awaitable<void> supervise(App) { co_return; }

}  // namespace rulvo_desktop_lib::daemon
