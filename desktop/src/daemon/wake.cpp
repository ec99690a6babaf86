#include "daemon/wake.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "daemon/clock.hpp"

namespace rulvo_desktop_lib::daemon {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// One wait in progress: a gate that a wake-up opens, and whether one came. The gate is touched only on its strand.
struct Waiter {
    explicit Waiter(const asio::strand<asio::any_io_executor>& on)
        : strand(on), gate(on, asio::steady_timer::time_point::max()) {}

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer gate;
    bool woken = false;  // under the signal's lock
};

// Whichever ends first ends both. A named coroutine rather than a lambda: GCC 12 destroys a coroutine lambda's
// captures twice when co_spawn runs it.
asio::awaitable<void> race(Clock& clock, std::chrono::milliseconds delay, std::shared_ptr<Waiter> waiter) {
    co_await (clock.sleep(delay) || waiter->gate.async_wait(asio::as_tuple(asio::use_awaitable)));
}

}  // namespace

struct WakeSignal::Impl {
    std::mutex lock;
    bool stored = false;
    std::shared_ptr<Waiter> waiter;
};

WakeSignal::WakeSignal() : m_impl(std::make_unique<Impl>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_impl->lock);
        if (!m_impl->waiter) {
            m_impl->stored = true;
            return;
        }
        m_impl->waiter->woken = true;
        waiter = m_impl->waiter;
    }
    // Opens the gate whether or not its wait has begun yet: an expiry in the past completes a later wait at once.
    asio::post(waiter->strand, [waiter] { waiter->gate.expires_at(asio::steady_timer::time_point::min()); });
}

asio::awaitable<bool> WakeSignal::wait(std::chrono::milliseconds delay, Clock& clock) {
    auto waiter = std::make_shared<Waiter>(asio::make_strand(co_await asio::this_coro::executor));
    {
        std::lock_guard lock(m_impl->lock);
        if (std::exchange(m_impl->stored, false)) co_return true;
        m_impl->waiter = waiter;
    }
    // The race runs on the gate's strand, so the gate's wait and its opening never overlap.
    auto raced = race(clock, delay, waiter);
    co_await asio::co_spawn(waiter->strand, std::move(raced), asio::use_awaitable);
    // A wake-up that came while the wait was registered is taken, even when the delay ended first: none is lost.
    std::lock_guard lock(m_impl->lock);
    m_impl->waiter.reset();
    co_return waiter->woken;
}

}  // namespace rulvo_desktop_lib::daemon
