#pragma once
// The event relay of one live connection: each daemon event updates the site marks, then the stopped-working
// notifications, in the daemon's order; the main thread then shows the events in batches, in that order: the status
// icon once per batch, each event's notification, then the batch to the pages as "daemon-event".

#include <cstddef>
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
    lost,     // events were lost while the connection lives: the stream was dropped or the backlog was full
    ended,    // the connection ended, or the relay was aborted
};

// Events decided but not yet taken by the main thread, at most; a page that falls further behind loses the session.
inline constexpr std::size_t backlog_bound = 8192;

// Relays until the stream ends, events are lost, or the awaiting operation is cancelled.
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
