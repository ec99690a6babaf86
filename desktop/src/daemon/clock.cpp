/*
 * Implements the real-time Clock as a coroutine that waits on a steady_timer; as_tuple turns a
 * cancellation into a returned error code rather than an exception, so cancelling ends the sleep
 * quietly.
 */
#include "daemon/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace rulvo_desktop_lib::daemon {

namespace {

class SteadyClock final : public Clock {
public:
    boost::asio::awaitable<void> sleep(std::chrono::milliseconds delay) override {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
        // Cancelled or expired: either way the sleep is over.
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() { return std::make_shared<SteadyClock>(); }

}  // namespace rulvo_desktop_lib::daemon
