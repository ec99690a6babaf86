#pragma once
// The event relay of one live connection: each daemon event updates the site marks and the status icon, then the
// stopped-working notifications, then goes to the pages as "daemon-event", in the daemon's order.

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app.hpp"
#include "daemon/marks.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/types/event.hpp"
#include "tray/tray_status.hpp"

namespace rulvo_desktop_lib::daemon {

enum class RelayEnd : std::uint8_t {
    refused,  // the subscription could not be opened
    ended,    // the stream ended, or the relay was aborted
};

// Relays until the stream ends or the awaiting operation is cancelled.
[[nodiscard]] boost::asio::awaitable<RelayEnd> relay_events(App app, rulvo_rpc::client::Client client);

// Keeps the site's mark current and refreshes the status icon for site events; other events change nothing.
void track(const App& app, const rulvo_rpc::types::Event& event);

// Derives the icon's state from the stored connection and the marks, and applies it.
void refresh_tray(const App& app);

class Daemon;
// The marks part of `track` without applying anything: the icon's state to apply, for site events only.
[[nodiscard]] std::optional<tray::TrayStatus> track_marks(Daemon& daemon, const rulvo_rpc::types::Event& event);
// The icon's state from the stored connection and the marks, scanned anew.
[[nodiscard]] tray::TrayStatus current_tray_status(const Daemon& daemon);

// Not running without a live connection; otherwise the strongest mark decides.
[[nodiscard]] tray::TrayStatus tray_status(bool connected, SiteMark strongest) noexcept;

}  // namespace rulvo_desktop_lib::daemon
