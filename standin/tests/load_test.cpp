// Many subscribers and a burst of events: every reader that keeps up gets every event, in order.

#include "client_fixture.hpp"
#include "sanitizers.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json.hpp>

namespace rulvo_standin::testing {
namespace {

// Number of subscribing desktop clients, each with its own reader.
constexpr int clients = 50;
// A sanitizer build that records exact allocation stacks pays for every allocation many times over: a smaller
// burst keeps its run within minutes, with every reader still owed every event in order.
constexpr int burst = rulvo_test::under_sanitizer ? 2'000 : 10'000;

class Load : public RealDaemon {};

// Counts only log events whose source is "burst", expecting messages "0", "1", … in turn; a
// mismatch clears `in_order` while counting goes on. Reading ends once `burst` events arrived or
// the stream ends or fails.
asio::awaitable<void> read_burst(Events events, int& received, char& in_order) {
    while (received < burst) {
        auto item = co_await events.next();
        if (!item || !*item) co_return;
        const types::EventVariant& event = **item;
        const auto* log = std::get_if<types::event::Log>(&event);
        if (!log || log->data.source != "burst") continue;
        if (log->data.message != std::to_string(received)) in_order = 0;
        ++received;
    }
}

TEST_F(Load, FiftySubscribersGetABurstOfEventsEachInOrder) {
    std::vector<int> received(clients, 0);
    // `char`, not `bool`, because `std::vector<bool>` has no addressable elements to pass as
    // references.
    std::vector<char> in_order(clients, 1);
    const auto began = std::chrono::steady_clock::now();
    run(
        [&]() -> asio::awaitable<void> {
            std::vector<Client> readers;
            for (int i = 0; i < clients; ++i) {
                // All fifty clients connect and subscribe before any event is pushed, so each one
                // is owed the whole burst.
                auto client = co_await connect_as(types::ClientKind::Desktop);
                CO_ASSERT_TRUE(client);
                auto events = co_await Api::subscribe_events(*client);
                CO_ASSERT_TRUE(events);
                // Each client is kept in `readers` for the rest of the coroutine.
                readers.push_back(*client);
                const auto at = static_cast<std::size_t>(i);
                // Each reader runs as its own detached coroutine, writing into its own slot of the
                // two vectors.
                asio::co_spawn(co_await asio::this_coro::executor,
                               read_burst(std::move(*events), received[at], in_order[at]), asio::detached);
            }

            boost::json::array events;
            // Builds the burst of log events, with messages numbered from 0 to `burst - 1`.
            for (int n = 0; n < burst; ++n)
                events.push_back(boost::json::object{{"type", "log"},
                                                     {"data", boost::json::object{{"at", "2026-01-01T00:00:00Z"},
                                                                                  {"level", "info"},
                                                                                  {"source", "burst"},
                                                                                  {"message", std::to_string(n)}}}});
            // A separate CLI connection pushes the whole burst in one call, whose parameters are a
            // one-element array holding the event array.
            auto control = co_await connect_as(types::ClientKind::Cli);
            CO_ASSERT_TRUE(control);
            auto pushed = co_await control->call("test_push_event", "[" + boost::json::serialize(events) + "]");
            CO_ASSERT_TRUE(pushed);

            // Every reader done, or the run's time limit ends the wait.
            asio::steady_timer pause(co_await asio::this_coro::executor);
            // Polls every 10 ms until every reader has all events; the scaled 60-second limit on
            // `run` ends the wait otherwise.
            while (std::ranges::any_of(received, [](int r) { return r < burst; })) {
                pause.expires_after(std::chrono::milliseconds(10));
                co_await pause.async_wait(asio::use_awaitable);
            }
        }(),
        rulvo_test::scaled(std::chrono::seconds(60)));
    // The time measured includes connecting and subscribing all fifty clients.
    const auto took = std::chrono::steady_clock::now() - began;

    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)], burst) << "client " << i;
        EXPECT_TRUE(in_order[static_cast<std::size_t>(i)]) << "client " << i;
    }
    // Must finish in under the scaled 30 seconds, half the run's limit.
    EXPECT_LT(took, rulvo_test::scaled(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace rulvo_standin::testing
