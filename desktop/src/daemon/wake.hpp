#pragma once
// The supervisor's wake-up signal. A wake-up given while nobody waits is stored for the next wait, and several count as
// one; a wake-up given during a wait ends it. None is lost.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace rulvo_desktop_lib::daemon {

class Clock;

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Safe from any thread.
    void notify();

    // Waits until `delay` has passed on `clock` or a wake-up comes, whichever is first; answers whether a wake-up was
    // taken. A stored wake-up is taken at once. One waiter at a time.
    [[nodiscard]] boost::asio::awaitable<bool> wait(std::chrono::milliseconds delay, Clock& clock);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace rulvo_desktop_lib::daemon
