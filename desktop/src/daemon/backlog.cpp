/*
 * Queues shown events under one mutex so that a single hand-off runs at a time. add reports
 * hand_off only when none is running, and take empties the queue. finished re-arms the next add
 * once nothing remains, and close empties the queue and refuses everything after.
 */
#include "daemon/backlog.hpp"

#include <utility>

namespace rulvo_desktop_lib::daemon {

Backlog::Added Backlog::add(Shown shown) {
    std::lock_guard lock(m_lock);
    if (m_closed || m_queued.size() >= m_bound) return Added::full;
    m_queued.push_back(std::move(shown));
    return std::exchange(m_handing_off, true) ? Added::queued : Added::hand_off;
}

std::vector<Shown> Backlog::take() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_queued, {});
}

bool Backlog::finished() {
    std::lock_guard lock(m_lock);
    m_handing_off = !m_queued.empty();
    return m_handing_off;
}

void Backlog::close() {
    std::lock_guard lock(m_lock);
    m_closed = true;
    m_queued.clear();
}

}  // namespace rulvo_desktop_lib::daemon
