#include "updater/commands.hpp"

#include <fmt/format.h>

#include "shell/status_item.hpp"

namespace rulvo_desktop_lib::updater {

void update_notify(App app, std::string version) {
    // A notification that cannot be shown is not worth a failure: the window shows the offer anyway.
    (void)app.platform().notify(fmt::format("Rulvo {} is available", version),
                                "Open Rulvo to see what's new and update.");
}

void update_discard(App app, PendingUpdate& pending) {
    std::optional<DownloadedUpdate> dropped;
    {
        std::lock_guard lock(pending.downloaded_mutex);
        dropped = std::exchange(pending.downloaded, std::nullopt);
    }
    if (dropped) shell::offer_update(app);
}

}  // namespace rulvo_desktop_lib::updater
