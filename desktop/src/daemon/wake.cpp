#include "daemon/wake.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "daemon/clock.hpp"

namespace rulvo_desktop_lib::daemon {

namespace asio = boost::asio;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// A channel with room for one message is the stored wake-up: a send into a full channel is the wake-up that counts as
// one with the stored one. The channel needs an executor, so the first wait makes it; until then a flag stores.
struct WakeSignal::Impl {
    std::mutex lock;
    bool stored = false;
    std::shared_ptr<Channel> channel;
};

WakeSignal::WakeSignal() : m_impl(std::make_unique<Impl>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_impl->lock);
        if (!m_impl->channel) {
            m_impl->stored = true;
            return;
        }
        channel = m_impl->channel;
    }
    // Full means a wake-up is already stored.
    static_cast<void>(channel->try_send(boost::system::error_code{}));
}

asio::awaitable<bool> WakeSignal::wait(std::chrono::milliseconds delay, Clock& clock) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_impl->lock);
        if (!m_impl->channel) {
            m_impl->channel = std::make_shared<Channel>(executor, 1);
            if (std::exchange(m_impl->stored, false)) co_return true;
        }
        channel = m_impl->channel;
    }
    if (channel->try_receive([](boost::system::error_code) {})) co_return true;

    // Both may finish together; the wake-up counts as taken whenever its receive succeeded, whichever came first, so
    // a received wake-up is never dropped.
    auto [order, sleep_error, wake_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, clock.sleep(delay), asio::deferred),
                                                         channel->async_receive(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    static_cast<void>(order);
    static_cast<void>(sleep_error);
    co_return !wake_error;
}

}  // namespace rulvo_desktop_lib::daemon
