/*
 * Implements the link record's accessors. Each method takes only the lock of its own part, copies,
 * swaps or edits under it, and runs any abort step only after that lock is released. Follows and
 * page loads share one lock, so registering a follow and replacing its page are ordered against
 * each other, and a follow registered for an older page load is aborted at once. Marks feed the
 * strongest-mark scan, and down flags hand back the value they replace so a change can be seen.
 */
#include "daemon/state.hpp"

#include <utility>
#include <vector>

namespace rulvo_desktop_lib::daemon {

using rulvo_rpc::client::Client;
using rulvo_rpc::error::TunnelError;

Daemon::Daemon() = default;
Daemon::~Daemon() = default;

// Completes without suspending; it only wraps the synchronous lookup.
boost::asio::awaitable<std::expected<Client, TunnelError>> Daemon::client() const { co_return current_client(); }

std::expected<Client, TunnelError> Daemon::current_client() const {
    // A shared lock lets many callers copy the client at once; only `set_client` takes it
    // exclusively.
    std::shared_lock lock(m_client_lock);
    if (!m_client) return std::unexpected(TunnelError::daemon_down("not connected"));
    return *m_client;
}

DaemonConnection Daemon::connection() const {
    std::lock_guard lock(m_connection_lock);
    return m_connection;
}

void Daemon::remove_follow(std::uint32_t id) {
    std::function<void()> abort;
    {
        std::lock_guard lock(m_follows_lock);
        auto it = m_follows.find(id);
        if (it == m_follows.end()) return;
        abort = std::move(it->second.abort);
        m_follows.erase(it);
    }
    // The abort runs outside the lock: `std::mutex` is not recursive, so an abort that reached
    // back into the follows while it was held would deadlock.
    if (abort) abort();
}

std::uint32_t Daemon::add_follow_abort(std::function<void()> abort, std::optional<FollowOwner> owner) {
    // Numbered before any lock, so two follows started together never share an id.
    const std::uint32_t id = m_next_follow.fetch_add(1);
    {
        std::lock_guard lock(m_follows_lock);
        // A window never replaced counts as load 0. For example, after "main" is replaced twice
        // its load is 2, so an owner with page_load 1 is refused and aborted, while one with
        // page_load 2 is kept.
        const auto load = owner ? m_page_loads.find(owner->window) : m_page_loads.end();
        const std::uint64_t current = load == m_page_loads.end() ? 0 : load->second;
        if (!owner || owner->page_load == current) {
            m_follows[id] = Follow{std::move(abort), std::move(owner)};
            return id;
        }
    }
    // The page that asked is gone already: nobody could end this follow.
    if (abort) abort();
    // A refused follow still gets its number; it was never stored, so removing it later is
    // ignored.
    return id;
}

std::uint64_t Daemon::page_load(std::string_view window) {
    std::lock_guard lock(m_follows_lock);
    const auto found = m_page_loads.find(window);
    return found == m_page_loads.end() ? 0 : found->second;
}

void Daemon::page_replaced(std::string_view window) {
    std::vector<std::function<void()>> ended;
    {
        std::lock_guard lock(m_follows_lock);
        auto load = m_page_loads.find(window);
        // A window seen for the first time starts at 0, so its first replacement makes load 1,
        // which outdates every owner that recorded 0.
        if (load == m_page_loads.end()) load = m_page_loads.emplace(std::string(window), 0).first;
        ++load->second;
        for (auto it = m_follows.begin(); it != m_follows.end();) {
            if (it->second.owner && it->second.owner->window == window) {
                ended.push_back(std::move(it->second.abort));
                // Erasing through the returned iterator keeps the loop valid while entries are
                // removed.
                it = m_follows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& abort : ended)
        if (abort) abort();
}

void Daemon::abort_follows() {
    std::map<std::uint32_t, Follow> ended;
    {
        std::lock_guard lock(m_follows_lock);
        // The swap empties the map under the lock, so a follow added after it is kept. Page loads
        // are left untouched.
        ended.swap(m_follows);
    }
    for (auto& [id, follow] : ended)
        if (follow.abort) follow.abort();
}

void Daemon::set_client(std::optional<Client> client) {
    std::optional<Client> previous;
    {
        std::unique_lock lock(m_client_lock);
        previous = std::exchange(m_client, std::move(client));
    }
    // The earlier reference goes here, outside the lock: dropping the last one closes its connection.
}

bool Daemon::update_connection(const DaemonConnection& next) {
    std::lock_guard lock(m_connection_lock);
    // An equal status is not stored again, and the answer is false.
    if (m_connection == next) return false;
    m_connection = next;
    return true;
}

void Daemon::replace_marks(SiteMarks marks) {
    std::lock_guard lock(m_marks_lock);
    // The earlier marks end up in the parameter and are destroyed after the lock is released.
    m_marks.swap(marks);
}

void Daemon::set_mark(const std::string& site_id, SiteMark mark) {
    std::lock_guard lock(m_marks_lock);
    m_marks.insert_or_assign(site_id, mark);
}

void Daemon::remove_mark(std::string_view site_id) {
    std::lock_guard lock(m_marks_lock);
    if (auto it = m_marks.find(site_id); it != m_marks.end()) m_marks.erase(it);
}

SiteMarks Daemon::marks() const {
    std::lock_guard lock(m_marks_lock);
    return m_marks;
}

SiteMark Daemon::strongest_mark() const {
    std::lock_guard lock(m_marks_lock);
    bool running = false;
    for (const auto& [id, mark] : m_marks) {
        // Needs attention wins at once and ends the scan. {running, needs_attention} gives
        // needs_attention, {idle, running} gives running, and an empty map gives idle.
        if (mark == SiteMark::needs_attention) return mark;
        running = running || mark == SiteMark::running;
    }
    return running ? SiteMark::running : SiteMark::idle;
}

void Daemon::replace_down(DownFlags flags) {
    std::lock_guard lock(m_down_lock);
    m_down.swap(flags);
}

std::optional<bool> Daemon::exchange_down(const std::string& site_id, bool down) {
    std::lock_guard lock(m_down_lock);
    // `try_emplace` stores only when the site is absent. The first report stores it and answers
    // none; after that, storing false over true answers true.
    auto [it, inserted] = m_down.try_emplace(site_id, down);
    if (inserted) return std::nullopt;
    return std::exchange(it->second, down);
}

void Daemon::remove_down(std::string_view site_id) {
    std::lock_guard lock(m_down_lock);
    if (auto it = m_down.find(site_id); it != m_down.end()) m_down.erase(it);
}

}  // namespace rulvo_desktop_lib::daemon
