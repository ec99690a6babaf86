/*
 * Opens the main window only when the last check found an update; the version is copied under the
 * found lock and then used only to decide that.
 */
#include <mutex>

#include "shell/main_window.hpp"
#include "updater/seams.hpp"

namespace rulvo_desktop_lib::updater {

void request_update(const App& app) {
    auto& pending = app.state<PendingUpdate>();
    std::optional<std::string> version;
    {
        std::scoped_lock lock(pending.found_mutex);
        if (pending.found) version = pending.found->version;
    }
    if (!version) return;
    shell::show_main(app, std::nullopt);
}

}  // namespace rulvo_desktop_lib::updater
