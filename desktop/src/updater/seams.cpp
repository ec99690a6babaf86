/*
 * Connects the shell to the pending update: the tray offer, the menu's update request and
 * installing at exit or on restart.
 */
#include "updater/seams.hpp"

#include <mutex>

#include "log.hpp"
#include "shell/main_window.hpp"
#include "shell/quit.hpp"
#include "updater/extension.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib::updater {

// The download is checked first, so a held download wins over a found one; its lock is released
// before the found lock is taken.
std::optional<TrayOffer> tray_offer(PendingUpdate& pending) {
    {
        std::scoped_lock lock(pending.ready_mutex);
        if (pending.ready) return TrayOffer{pending.ready->update.version, true};
    }
    std::scoped_lock lock(pending.found_mutex);
    if (pending.found) return TrayOffer{pending.found->version, false};
    return std::nullopt;
}

void request_update(const App& app) {
    // A copy, so the found lock is not held while the window is shown or the event is sent.
    auto found = copy_found(app.state<PendingUpdate>());
    if (!found) return;
    shell::show_main(app, std::nullopt);
    (void)app.emit(UpdateRequested{found->version});
}

void install_pending(const App& app) {
    std::optional<ReadyUpdate> ready = take_ready(app.state<PendingUpdate>());
    if (!ready) return;
    // Install failures end here in a log line; the update has already been taken out and is not
    // put back.
    std::expected<void, std::string> installed = verify_and_install(app, *ready);
    if (!installed)
        log_target(module_path)->warn("installing update {} failed: {}", ready->update.version, installed.error());
}

boost::asio::awaitable<void> restart_to_update(App app) {
    co_await shell::stop_daemon(app);
    install_pending(app);
    app.platform().restart();
}

}  // namespace rulvo_desktop_lib::updater
