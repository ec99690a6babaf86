#pragma once
// A clock for the supervisor's waits: records every delay asked for and, by its script, lets it pass at once or holds
// it until the waiter cancels it (so that a wake-up given meanwhile is the only way out).

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "daemon/clock.hpp"

namespace rulvo_desktop_test {

class ScriptedClock final : public rulvo_desktop_lib::daemon::Clock {
public:
    enum class Sleep { passes, holds };
    // Called with the 0-based number of the wait and its delay, before the wait begins.
    using Script = std::function<Sleep(std::size_t index, std::chrono::milliseconds delay)>;

    explicit ScriptedClock(Script script = {}) : m_script(std::move(script)) {}

    boost::asio::awaitable<void> sleep(std::chrono::milliseconds delay) override {
        std::size_t index = 0;
        {
            std::lock_guard lock(m_lock);
            index = m_waits.size();
            m_waits.push_back(delay);
        }
        const Sleep how = m_script ? m_script(index, delay) : Sleep::passes;
        if (how == Sleep::passes) co_return;
        boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                          boost::asio::steady_timer::time_point::max());
        co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    [[nodiscard]] std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(m_lock);
        return m_waits;
    }

private:
    Script m_script;
    mutable std::mutex m_lock;
    std::vector<std::chrono::milliseconds> m_waits;
};

}  // namespace rulvo_desktop_test
