#pragma once
// What the shell uses of the updates: the menu's offer, its two update items and the install at exit.
#include <boost/asio/awaitable.hpp>
#include <optional>

#include "app.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_lib::updater {

// The downloaded update when there is one, else the one the last check found, else none. Takes the two locks one
// after the other.
[[nodiscard]] std::optional<TrayOffer> tray_offer(PendingUpdate& pending);

// The menu's "Update to …": shows the main window and sends "update-requested" when a check found an update.
// Main thread.
void request_update(const App& app);

// "Restart to Update": stop the daemon, install the downloaded update, restart.
boost::asio::awaitable<void> restart_to_update(App app);

// Installs a downloaded update, inside the exit event; never fails (a failure is logged).
void install_pending(const App& app);

}  // namespace rulvo_desktop_lib::updater
