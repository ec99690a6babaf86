#pragma once
#include <boost/asio/awaitable.hpp>

#include "app.hpp"

namespace rulvo_desktop_lib::daemon {

// Keeps the application connected to the daemon for the application's lifetime; started once by the setup hook.
boost::asio::awaitable<void> supervise(App app);

}  // namespace rulvo_desktop_lib::daemon
