#pragma once
// The events the relay has decided and the main thread has yet to show, in the daemon's order. One hand-off to the
// main thread is under way at a time and takes everything queued, so a busy main thread or a slow page gets larger
// batches rather than more hand-offs; the bound keeps a stalled page from growing the application without limit.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "daemon/notify.hpp"
#include "daemon/payloads.hpp"

namespace rulvo_desktop_lib::daemon {

// What the main thread does for one event: the icon, the notification, then the pages.
struct Shown {
    bool icon = false;  // a site event, after which the icon is refreshed
    std::optional<Notification> notification;
    DaemonEvent payload;
};

class Backlog {
public:
    enum class Added : std::uint8_t {
        queued,    // a hand-off under way will take it
        hand_off,  // none is under way: the caller starts one
        full,      // not taken: the bound is reached
    };

    explicit Backlog(std::size_t bound) : m_bound(bound) {}

    Added add(Shown shown);
    // Everything queued, for the hand-off under way.
    [[nodiscard]] std::vector<Shown> take();
    // The hand-off under way has shown its batch; answers whether more is queued, in which case it goes on.
    [[nodiscard]] bool finished();
    // Drops what is queued and refuses what comes: nothing of it will reach the pages.
    void close();

private:
    std::mutex m_lock;
    std::vector<Shown> m_queued;
    std::size_t m_bound;
    bool m_handing_off = false;
    bool m_closed = false;
};

}  // namespace rulvo_desktop_lib::daemon
