#pragma once
// The bodies of the update commands.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "app.hpp"
#include "rulvo_rpc/error.hpp"
#include "updater/pending_update.hpp"
#include "updater/records.hpp"

namespace rulvo_desktop_lib::updater {

using rulvo_rpc::error::TunnelError;

// The downloaded update, else what the feed offers now; null when this version is current.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(
    App app, PendingUpdate& pending);
// Downloads the update the last check found; null when there is none or a download is already running.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(
    App app, PendingUpdate& pending);
// Downloads when needed, stops the daemon, installs and restarts; answered only on failure.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TunnelError>> update_install(App app, PendingUpdate& pending);
// The system notification of a newly found version.
void update_notify(App app, std::string version);
// Drops a background download and rebuilds the tray menu when there was one.
void update_discard(App app, PendingUpdate& pending);

}  // namespace rulvo_desktop_lib::updater
