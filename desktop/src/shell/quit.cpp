#include "shell/quit.hpp"

namespace rulvo_desktop_lib::shell {

boost::asio::awaitable<void> stop_daemon(App) {
    // Until the daemon link exists no connection is ever live: nothing to send.
    co_return;
}

boost::asio::awaitable<void> quit(App app) {
    co_await stop_daemon(app);
    app.platform().exit(0);
}

}  // namespace rulvo_desktop_lib::shell
