// The daemon record's parts and the supervisor's wake-up signal.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>

#include "daemon/state.hpp"
#include "daemon/wake.hpp"
#include "runtime.hpp"
#include "scripted_clock.hpp"

namespace {

namespace asio = boost::asio;
namespace daemon = rulvo_desktop_lib::daemon;
using namespace std::chrono_literals;
using rulvo_desktop_test::ScriptedClock;

// A fresh record has no client: asking for one yields a DaemonDown error with its text and hint.
// Every flag starts true, and no site carries a mark.
TEST(DaemonState, StartsNotConnectedWithTheStartingValues) {
    daemon::Daemon state;
    const auto client = state.current_client();
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().code, rulvo_rpc::error::ErrorCode::DaemonDown);
    EXPECT_EQ(client.error().message, "rulvo daemon is not reachable: not connected");
    EXPECT_EQ(client.error().hint, "rulvo daemon start");
    EXPECT_EQ(state.connection(), (daemon::DaemonConnection{daemon::ConnectionState::Connecting, std::nullopt}));
    EXPECT_TRUE(state.notify_on_down());
    EXPECT_TRUE(state.starts_allowed());
    EXPECT_TRUE(state.marks().empty());
}

TEST(DaemonState, ConnectionChangesOnlyOnADifferentStateOrText) {
    daemon::Daemon state;
    using daemon::ConnectionState;
    // Returns false because this equals the starting value, Connecting with no text; only a change
    // of state or of text returns true.
    EXPECT_FALSE(state.update_connection({ConnectionState::Connecting, std::nullopt}));
    EXPECT_TRUE(state.update_connection({ConnectionState::Down, "a"}));
    EXPECT_FALSE(state.update_connection({ConnectionState::Down, "a"}));
    EXPECT_TRUE(state.update_connection({ConnectionState::Down, "b"}));
    // Dropping the text from "b" to none still counts as a change.
    EXPECT_TRUE(state.update_connection({ConnectionState::Down, std::nullopt}));
    EXPECT_EQ(state.connection(), (daemon::DaemonConnection{ConnectionState::Down, std::nullopt}));
}

// Ids count up from 1. Removing an id never handed out, or one already removed, calls no abort.
TEST(DaemonState, FollowsAreNumberedFromOneAndAbortedWhenRemoved) {
    daemon::Daemon state;
    std::vector<std::uint32_t> aborted;
    const auto first = state.add_follow_abort([&] { aborted.push_back(1); });
    const auto second = state.add_follow_abort([&] { aborted.push_back(2); });
    EXPECT_EQ(first, 1U);
    EXPECT_EQ(second, 2U);

    state.remove_follow(7);  // never handed out
    EXPECT_TRUE(aborted.empty());
    state.remove_follow(first);
    state.remove_follow(first);  // already removed
    EXPECT_EQ(aborted, std::vector<std::uint32_t>{1});

    const auto third = state.add_follow_abort([&] { aborted.push_back(3); });
    EXPECT_EQ(third, 3U);
    // Aborts the two follows still registered, 2 and 3, and drops them, so removing 3 afterwards
    // calls nothing.
    state.abort_follows();
    EXPECT_EQ(aborted, (std::vector<std::uint32_t>{1, 2, 3}));
    state.remove_follow(third);  // ended with its connection: nothing more happens
    EXPECT_EQ(aborted.size(), 3U);
}

// `page_load` counts how often a page has been replaced. `page_replaced` aborts only the follows
// owned by that page at its current load, then raises the count. Follow 3 has no owner, so only
// `abort_follows` ends it.
TEST(DaemonState, AReplacedPageEndsTheFollowsItStartedOnly) {
    daemon::Daemon state;
    std::vector<std::uint32_t> aborted;
    const auto note = [&aborted](std::uint32_t n) { return [&aborted, n] { aborted.push_back(n); }; };
    const auto main = [&state] { return daemon::FollowOwner{"main", state.page_load("main")}; };
    EXPECT_EQ(state.page_load("main"), 0U);
    const auto mains = state.add_follow_abort(note(1), main());
    state.add_follow_abort(note(2), daemon::FollowOwner{"menubar", state.page_load("menubar")});
    state.add_follow_abort(note(3));

    state.page_replaced("main");
    EXPECT_EQ(aborted, std::vector<std::uint32_t>{1});
    EXPECT_EQ(state.page_load("main"), 1U);
    EXPECT_EQ(state.page_load("menubar"), 0U);
    state.remove_follow(mains);  // the page's own unfollow, come too late: nothing more happens
    EXPECT_EQ(aborted.size(), 1U);

    // Started by the earlier page, registered after its replacement: ended at once, yet numbered like any other.
    const auto stale = daemon::FollowOwner{"main", 0};
    // The owner's load 0 is older than main's current load 1, so the abort runs during
    // registration. The id 4 is still taken.
    EXPECT_EQ(state.add_follow_abort(note(4), stale), 4U);
    EXPECT_EQ(aborted, (std::vector<std::uint32_t>{1, 4}));
    const auto current = state.add_follow_abort(note(5), main());
    state.page_replaced("menubar");
    EXPECT_EQ(aborted, (std::vector<std::uint32_t>{1, 4, 2}));
    // Aborts what is left, 3 then 5.
    state.abort_follows();
    EXPECT_EQ(aborted, (std::vector<std::uint32_t>{1, 4, 2, 3, 5}));
    EXPECT_EQ(current, 5U);
}

// A follow's relay until it is aborted: it tells `ended` when its frame goes.
asio::awaitable<void> follow_until_aborted(std::shared_ptr<std::promise<void>> ended) {
    // Its destructor runs when the coroutine frame is destroyed. The timer never expires, so that
    // only happens when the task is aborted.
    struct Tell {
        std::shared_ptr<std::promise<void>> ended;
        ~Tell() { ended->set_value(); }
    } tell{std::move(ended)};
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
}

TEST(DaemonState, RemovingAFollowAbortsItsTask) {
    rulvo_desktop_lib::Runtime runtime(rulvo_desktop_lib::RuntimeOptions{1, 1});
    daemon::Daemon state;
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    const auto id = state.add_follow(runtime.spawn(follow_until_aborted(ended)));
    EXPECT_EQ(id, 1U);
    // Still pending after 50 ms, which shows that registering the task does not end it.
    EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout) << "runs until it is removed";
    state.remove_follow(id);
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// 8 threads each add 200 follows at once. 1600 distinct ids from exactly 1 to 1600 prove that none
// is repeated or skipped.
TEST(DaemonState, FollowsStartedTogetherGetDifferentIds) {
    daemon::Daemon state;
    constexpr int threads = 8;
    constexpr int each = 200;
    std::vector<std::vector<std::uint32_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) ids[static_cast<std::size_t>(t)].push_back(state.add_follow_abort({}));
        });
    for (auto& worker : workers) worker.join();
    std::set<std::uint32_t> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(*all.begin(), 1U);
    EXPECT_EQ(*all.rbegin(), static_cast<std::uint32_t>(threads * each));
}

TEST(DaemonState, DownFlagsAnswerWhatTheyReplaced) {
    daemon::Daemon state;
    // `exchange_down` answers the flag it replaced, or none when the site had no flag yet.
    EXPECT_EQ(state.exchange_down("web", false), std::nullopt);
    EXPECT_EQ(state.exchange_down("web", true), false);
    EXPECT_EQ(state.exchange_down("web", true), true);
    state.remove_down("web");
    EXPECT_EQ(state.exchange_down("web", true), std::nullopt);
    // Replaces the whole set of flags, so web's entry is gone and only api's true remains.
    state.replace_down({{"api", true}});
    EXPECT_EQ(state.exchange_down("web", false), std::nullopt);
    EXPECT_EQ(state.exchange_down("api", false), true);
}

// Runs one wait on a fresh io_context and answers whether it was woken (nothing when it never finished).
class WakeSignalTest : public ::testing::Test {
protected:
    // `woken` stays empty when the wait has not finished within the 5 s bound, as with a held
    // clock that nothing wakes.
    std::optional<bool> wait(std::chrono::milliseconds delay, ScriptedClock& clock) {
        std::optional<bool> woken;
        asio::co_spawn(
            m_io, [&]() -> asio::awaitable<void> { woken = co_await m_signal.wait(delay, clock); },
            [](std::exception_ptr) {});
        // The io_context stopped when the previous call ran out of work; it must be restarted
        // before it runs again.
        m_io.restart();
        m_io.run_for(5s);
        return woken;
    }

    ~WakeSignalTest() override {
        // Joins the thread a clock script may have started, so it does not outlive the signal it
        // notifies.
        if (m_waker.joinable()) m_waker.join();
    }

    asio::io_context m_io;
    daemon::WakeSignal m_signal;
    std::thread m_waker;
};

TEST_F(WakeSignalTest, WithoutAWakeUpTheDelayPasses) {
    ScriptedClock clock;
    EXPECT_EQ(wait(250ms, clock), false);
    EXPECT_EQ(clock.waits(), std::vector{250ms});
}

TEST_F(WakeSignalTest, AStoredWakeUpIsTakenAtOnceAndSeveralCountAsOne) {
    ScriptedClock clock;
    // Two wake-ups are stored before any wait; the first wait takes them both.
    m_signal.notify();
    m_signal.notify();
    EXPECT_EQ(wait(10s, clock), true);
    EXPECT_TRUE(clock.waits().empty()) << "a stored wake-up ends the wait before it begins";
    // False and 250 ms recorded: the second notify left nothing stored.
    EXPECT_EQ(wait(250ms, clock), false);

    // The same once the first wait has set the signal up.
    m_signal.notify();
    m_signal.notify();
    EXPECT_EQ(wait(10s, clock), true);
    EXPECT_EQ(wait(500ms, clock), false);
    EXPECT_EQ(clock.waits(), (std::vector{250ms, 500ms}));
}

TEST_F(WakeSignalTest, AWakeUpDuringAWaitEndsIt) {
    // The clock holds the wait; the wake-up comes from another thread while it is held.
    ScriptedClock clock([this](std::size_t, std::chrono::milliseconds) {
        m_waker = std::thread([this] { m_signal.notify(); });
        return ScriptedClock::Sleep::holds;
    });
    EXPECT_EQ(wait(10s, clock), true);
    // Taken, so nothing is left stored for the next wait.
    ScriptedClock passing;
    // A clock that lets its delay pass returns false, so the wake-up was used up by the held wait.
    EXPECT_EQ(wait(250ms, passing), false);
}

}  // namespace
