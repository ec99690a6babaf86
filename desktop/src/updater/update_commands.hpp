#pragma once
// The bodies of the update commands and the small operations around the pending update.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "rulvo_rpc/error.hpp"
#include "updater/pending_update.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib::updater {

using rulvo_rpc::error::TunnelError;

// The record the commands answer for an update; notes that are only white space count as none.
[[nodiscard]] AvailableUpdate describe(const UpdateHandle& update, bool downloaded);
// The downloaded update, described, when one waits.
[[nodiscard]] std::optional<AvailableUpdate> waiting(PendingUpdate& pending);

// The downloaded update, else what the feed offers now; null when this version is current.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(
    App app, PendingUpdate& pending);
// Downloads the update the last check found; null when there is none or a download is already running.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(
    App app, PendingUpdate& pending);
// Downloads when needed, stops the daemon, installs and restarts; answered only on failure.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TunnelError>> update_install(App app, PendingUpdate& pending);
// The download inside update_install, with "update-progress" every 256 KiB and at the announced total.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_with_progress(
    App app, UpdateHandle update);
// The system notification of a newly found version.
void update_notify(App app, std::string version);
// Drops a background download and rebuilds the tray menu when there was one.
void update_discard(App app, PendingUpdate& pending);

// The progress rule: given the counters and one chunk, whether to report and what.
struct ProgressCounter {
    std::uint64_t downloaded = 0;
    std::uint64_t reported = 0;
    // Adds the chunk; true when an event is due, with `downloaded` as its count.
    bool add(std::uint64_t length, std::optional<std::uint64_t> total);
};

}  // namespace rulvo_desktop_lib::updater
