#pragma once
// The supervisor's sense of time, injectable so that tests run the back-off at once and read the waits it asked for.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace rulvo_desktop_lib::daemon {

class Clock {
public:
    virtual ~Clock() = default;
    // Completes once `delay` has passed. A cancellation of the awaiting operation ends it early, without error.
    virtual boost::asio::awaitable<void> sleep(std::chrono::milliseconds delay) = 0;
};

// Real time, on the awaiting coroutine's executor.
[[nodiscard]] std::shared_ptr<Clock> steady_clock();

}  // namespace rulvo_desktop_lib::daemon
