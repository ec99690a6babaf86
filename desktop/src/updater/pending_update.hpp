#pragma once
// The application-wide update state: the update the last check found, the downloaded one with its bytes (each under
// its own lock, never both held at once, never across a wait or a call into the shell) and the flag that allows one
// download at a time.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rulvo_platform/updates/updater.hpp"

namespace rulvo_desktop_lib::updater {

using UpdateHandle = rulvo_platform::updates::UpdateHandle;

// A download that was fetched and verified and waits to be installed.
struct ReadyUpdate {
    UpdateHandle update;
    std::vector<std::uint8_t> bytes;
};

// What the status-item menu offers: the version, and whether its bytes are held.
struct TrayOffer {
    std::string version;
    bool downloaded = false;
    friend bool operator==(const TrayOffer&, const TrayOffer&) = default;
};

struct PendingUpdate {
    std::mutex found_mutex;
    std::optional<UpdateHandle> found;
    std::mutex ready_mutex;
    std::optional<ReadyUpdate> ready;
    std::atomic<bool> busy = false;
};

// Takes the downloaded update out, leaving none.
inline std::optional<ReadyUpdate> take_ready(PendingUpdate& pending) {
    std::scoped_lock lock(pending.ready_mutex);
    return std::exchange(pending.ready, std::nullopt);
}

// A copy of the update the last check found.
inline std::optional<UpdateHandle> copy_found(PendingUpdate& pending) {
    std::scoped_lock lock(pending.found_mutex);
    return pending.found;
}

}  // namespace rulvo_desktop_lib::updater
