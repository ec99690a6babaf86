#pragma once
// The application's one record of its link to the daemon, registered once at start-up and looked up by type. Each part
// has its own guard, held only for one copy, insert, remove or replace; no part is locked while another is held.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "daemon/marks.hpp"
#include "daemon/payloads.hpp"
#include "daemon/wake.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/error.hpp"

namespace rulvo_desktop_lib {
class Task;
}

namespace rulvo_desktop_lib::daemon {

using SiteMarks = std::map<std::string, SiteMark, std::less<>>;

// The page a follow was started from: its window and which load of that window's page it was.
struct FollowOwner {
    std::string window;
    std::uint64_t page_load = 0;
};
using DownFlags = std::map<std::string, bool, std::less<>>;

class Daemon {
public:
    Daemon();
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // The live client, shared with the caller for the length of its call; `daemon_down` "not connected" when there is
    // none. The copy stays usable after the supervisor lets go of the connection (its calls then fail).
    [[nodiscard]] boost::asio::awaitable<std::expected<rulvo_rpc::client::Client, rulvo_rpc::error::TunnelError>>
    client() const;
    // The same without suspending, for synchronous callers.
    [[nodiscard]] std::expected<rulvo_rpc::client::Client, rulvo_rpc::error::TunnelError> current_client() const;

    // The connection status as last reported.
    [[nodiscard]] DaemonConnection connection() const;

    // Registers a started log follow and answers its id (the first is 1). The follow's task is aborted when it is
    // removed, when the connection ends, or when the page of `owner` has been replaced (then at once).
    std::uint32_t add_follow(Task task, std::optional<FollowOwner> owner = std::nullopt);
    // Removes and aborts the follow; an unknown id is ignored.
    void remove_follow(std::uint32_t id);

    // Which load of the window's page is the current one (0 before the first).
    [[nodiscard]] std::uint64_t page_load(std::string_view window);
    // A window's page was replaced (reloaded, or the window went): the follows its earlier page started are removed
    // and aborted, since no page is left to end them.
    void page_replaced(std::string_view window);

    // Ends the supervisor's current back-off wait at once and lets its next attempt start the daemon.
    void wake() { m_wake.notify(); }
    [[nodiscard]] WakeSignal& wake_signal() { return m_wake; }

    // Once quitting or restart-to-update has begun the supervisor starts no daemon; it only reconnects.
    void forbid_starts() noexcept { m_starts_allowed.store(false); }
    [[nodiscard]] bool starts_allowed() const noexcept { return m_starts_allowed.load(); }
    // An update install that failed after stopping the daemon lets it be started again.
    void allow_starts() noexcept { m_starts_allowed.store(true); }

    // The parts the supervisor, the relay and the notifications keep.
    void set_client(std::optional<rulvo_rpc::client::Client> client);
    // Stores `next` unless it equals the stored status; answers whether it changed.
    bool update_connection(const DaemonConnection& next);
    void abort_follows();

    void replace_marks(SiteMarks marks);
    void set_mark(const std::string& site_id, SiteMark mark);
    void remove_mark(std::string_view site_id);
    [[nodiscard]] SiteMarks marks() const;
    // needs attention when any site needs it, else running when any runs, else idle; scanned anew every time.
    [[nodiscard]] SiteMark strongest_mark() const;

    void replace_down(DownFlags flags);
    // Stores the flag and answers the one it replaced (none when the site had no entry).
    std::optional<bool> exchange_down(const std::string& site_id, bool down);
    void remove_down(std::string_view site_id);

    [[nodiscard]] bool notify_on_down() const noexcept { return m_notify_on_down.load(std::memory_order_relaxed); }
    void set_notify_on_down(bool on) noexcept { m_notify_on_down.store(on, std::memory_order_relaxed); }

    // For callers that hold an abort step rather than a task (and for tests).
    std::uint32_t add_follow_abort(std::function<void()> abort, std::optional<FollowOwner> owner = std::nullopt);

private:
    mutable std::shared_mutex m_client_lock;
    std::optional<rulvo_rpc::client::Client> m_client;

    mutable std::mutex m_connection_lock;
    DaemonConnection m_connection;

    struct Follow {
        std::function<void()> abort;
        std::optional<FollowOwner> owner;
    };
    // Guards the follows and the page loads together, so a follow is never registered for a page already replaced.
    std::mutex m_follows_lock;
    std::map<std::uint32_t, Follow> m_follows;
    std::map<std::string, std::uint64_t, std::less<>> m_page_loads;

    mutable std::mutex m_down_lock;
    DownFlags m_down;

    mutable std::mutex m_marks_lock;
    SiteMarks m_marks;

    WakeSignal m_wake;
    std::atomic<std::uint32_t> m_next_follow{1};
    std::atomic<bool> m_notify_on_down{true};
    std::atomic<bool> m_starts_allowed{true};
};

}  // namespace rulvo_desktop_lib::daemon
