/*
 * Picks the tray offer: a held download first, marked downloaded, else the update the last check
 * found, else none; each lock is released before the next is taken.
 */
#include "updater/seams.hpp"

#include <mutex>

namespace rulvo_desktop_lib::updater {

std::optional<TrayOffer> tray_offer(PendingUpdate& pending) {
    {
        std::scoped_lock lock(pending.downloaded_mutex);
        if (pending.downloaded) return TrayOffer{pending.downloaded->version, true};
    }
    std::scoped_lock lock(pending.found_mutex);
    if (pending.found) return TrayOffer{pending.found->version, false};
    return std::nullopt;
}

}  // namespace rulvo_desktop_lib::updater
