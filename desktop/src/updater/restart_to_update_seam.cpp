/*
 * Stops the daemon, installs any downloaded update, then restarts, in that order.
 */
#include "shell/quit.hpp"
#include "updater/seams.hpp"

namespace rulvo_desktop_lib::updater {

boost::asio::awaitable<void> restart_to_update(App app) {
    co_await shell::stop_daemon(app);
    install_pending(app);
    app.platform().restart();
}

}  // namespace rulvo_desktop_lib::updater
