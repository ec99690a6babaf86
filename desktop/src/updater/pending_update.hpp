#pragma once
// The application-wide update state: the update the last check found, the downloaded one with its bytes (each under
// its own lock, never both held at once) and the flag that allows one download at a time.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_desktop_lib::updater {

struct FoundUpdate {
    std::string version;
    std::optional<std::string> notes;
};

struct DownloadedUpdate {
    std::string version;
    std::optional<std::string> notes;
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
    std::optional<FoundUpdate> found;
    std::mutex downloaded_mutex;
    std::optional<DownloadedUpdate> downloaded;
    std::atomic<bool> busy = false;
};

}  // namespace rulvo_desktop_lib::updater
