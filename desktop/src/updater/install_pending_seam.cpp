#include <mutex>

#include "log.hpp"
#include "updater/seams.hpp"

namespace rulvo_desktop_lib::updater {

void install_pending(const App& app) {
    auto& pending = app.state<PendingUpdate>();
    std::optional<DownloadedUpdate> taken;
    {
        std::scoped_lock lock(pending.downloaded_mutex);
        taken.swap(pending.downloaded);
    }
    if (!taken) return;
    // This build cannot check or install an update yet; the update is dropped.
    log_target("rulvo_desktop_lib::updater")
        ->warn("installing update {} failed: {}", taken->version, "this build cannot install updates");
}

}  // namespace rulvo_desktop_lib::updater
