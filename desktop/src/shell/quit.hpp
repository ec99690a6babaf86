#pragma once
// Quitting: ask a connected daemon to shut down, wait at most 5 seconds, then exit 0.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "app.hpp"
#include "daemon/clock.hpp"

namespace rulvo_desktop_lib::shell {

inline constexpr std::chrono::seconds shutdown_wait{5};

// Sends `rulvo_shutdown` to a live daemon and waits for its answer at most `shutdown_wait` on `clock`; every outcome
// is ignored. Nothing is sent when no connection is live. From here on the supervisor starts no daemon. Never fails.
boost::asio::awaitable<void> stop_daemon(App app, std::shared_ptr<daemon::Clock> clock = daemon::steady_clock());

// stop_daemon, then the exit request with status 0. Started as a task; never awaited.
boost::asio::awaitable<void> quit(App app, std::shared_ptr<daemon::Clock> clock = daemon::steady_clock());

}  // namespace rulvo_desktop_lib::shell
