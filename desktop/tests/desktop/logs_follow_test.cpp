// Following a log against a scripted daemon: refusals, numbered follows, lines as "followed-log", unfollowing and the
// end of the connection.
#include <chrono>
#include <future>
#include <thread>

#include "desktop/desktop_commands.hpp"
#include "shell_fixture.hpp"
#include "socket_daemon.hpp"

namespace {

using namespace rulvo_desktop_test;
namespace asio = boost::asio;
namespace desktop = rulvo_desktop_lib::desktop;
using rulvo_desktop_lib::daemon::Daemon;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::types::LogQuery;

std::string line_json(std::string_view message) {
    return R"({"at":"2025-05-02T09:15:42Z","level":"info","source":"web.local","message":")" + std::string(message) +
           R"("})";
}

class LogsFollowTest : public ShellTest {
protected:
    LogsFollowTest() {
        start();
        listen("main", "followed-log");
        fake.clear_operations();
    }
    ~LogsFollowTest() override {
        daemon().abort_follows();
        daemon().set_client(std::nullopt);
        // A relay may be handing a line to the main thread: keep serving it while the runtime stops.
        auto stopped = std::async(std::launch::async, [this] { runtime.stop(); });
        while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) fake.run_pending();
    }

    Daemon& daemon() { return app.state<Daemon>(); }

    // A daemon that answers each log subscription with the next of `answers` (a result or an error object) and then
    // pushes `lines` on it; every request is recorded.
    void connect(std::vector<std::string> answers, std::vector<std::string> lines) {
        const auto socket =
            m_daemon.serve([answers, lines, n = std::size_t{0}](rulvo_test::ServerSession& s,
                                                                std::string request) mutable -> asio::awaitable<bool> {
                const std::string method = rulvo_test::method_of(request);
                if (method == "rulvo_unsubscribe_logs") {
                    co_await s.send(rulvo_test::result_answer(request, "true"));
                    co_return true;
                }
                if (method != "rulvo_subscribe_logs") co_return true;
                const std::string answer = n < answers.size() ? answers[n] : R"("s)" + std::to_string(n) + R"(")";
                ++n;
                if (answer.starts_with("{")) {
                    co_await s.send(R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) + R"(,"error":)" + answer +
                                    "}");
                    co_return true;
                }
                co_await s.send(rulvo_test::result_answer(request, answer));
                for (const std::string& line : lines) co_await s.send(rulvo_test::notification(answer, line));
                co_return true;
            });
        // On the app's runtime, as in the app: the relays keep the client alive until the runtime goes, after the
        // scripted daemon's own io_context.
        auto client = m_daemon.connect(socket, runtime.executor());
        ASSERT_TRUE(client);
        daemon().set_client(std::move(*client));
    }

    // Runs the command body to its end on the runtime.
    std::expected<std::uint32_t, TunnelError> follow(LogQuery query) {
        auto answer = std::make_shared<std::promise<std::expected<std::uint32_t, TunnelError>>>();
        auto future = answer->get_future();
        // A named caller: GCC 12 destroys a braced temporary handed to a coroutine twice.
        const rulvo_desktop_lib::Caller main{"main"};
        runtime.spawn(
            [](rulvo_desktop_lib::App a, rulvo_desktop_lib::Caller c, LogQuery q, auto done) -> asio::awaitable<void> {
                done->set_value(co_await desktop::logs_follow(a, a.state<Daemon>(), std::move(c), std::move(q)));
            }(app, main, std::move(query), answer));
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) fake.run_pending();
        return future.get();
    }

    // Runs the main loop's share until `count` events reached the main window.
    Lines events(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (delivered("main").size() < count && std::chrono::steady_clock::now() < until) {
            fake.run_pending();
            std::this_thread::yield();
        }
        return delivered("main");
    }

    // Waits until a request of `method` has been read.
    bool await_method(const std::string& method) {
        return m_daemon.await_request([&](const std::string& r) { return rulvo_test::method_of(r) == method; });
    }

    SocketDaemon m_daemon;
};

TEST_F(LogsFollowTest, WithoutAConnectionNothingStartsAndNoIdIsDrawn) {
    const auto answer = follow(LogQuery{});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), TunnelError::daemon_down("not connected"));
    connect({}, {});
    EXPECT_EQ(follow(LogQuery{}), 1u);
}

TEST_F(LogsFollowTest, RefusalsAreAnsweredAndDrawNoId) {
    connect({R"({"code":-32000,"message":"bad","data":{"code":"not_found","message":"no such site"}})",
             R"({"code":-32000,"message":"plain refusal"})"},
            {});
    EXPECT_EQ(follow(LogQuery{}).error(), TunnelError::make(ErrorCode::NotFound, "no such site"));
    EXPECT_EQ(follow(LogQuery{}).error(), TunnelError::make(ErrorCode::Internal, "plain refusal"));
    EXPECT_EQ(follow(LogQuery{}), 1u);
}

TEST_F(LogsFollowTest, LinesArriveTaggedWithTheirFollowInOrder) {
    connect({}, {line_json("one"), "42", line_json("after the unreadable one")});
    LogQuery query;
    query.source = "web.local";
    ASSERT_EQ(follow(query), 1u);
    ASSERT_EQ(follow(LogQuery{}), 2u);
    const Lines seen = events(2);
    // Each follow relays up to the item that is not a line and then ends quietly.
    ASSERT_EQ(seen.size(), 2u);
    for (const std::uint32_t id : {1u, 2u}) {
        const std::string tagged = R"("follow":)" + std::to_string(id) + R"(,"line":)" + line_json("one");
        EXPECT_EQ(
            std::ranges::count_if(seen, [&](const std::string& e) { return e.find(tagged) != std::string::npos; }), 1);
    }
    const Lines sent = m_daemon.requests();
    EXPECT_NE(sent[0].find(R"("params":[{"source":"web.local"}])"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("params":[{}])"), std::string::npos) << sent[1];
}

TEST_F(LogsFollowTest, UnfollowEndsTheSubscriptionAndIsIdempotent) {
    connect({}, {line_json("one")});
    ASSERT_EQ(follow(LogQuery{}), 1u);
    events(1);
    daemon().remove_follow(1);
    EXPECT_TRUE(await_method("rulvo_unsubscribe_logs"));
    daemon().remove_follow(1);
    daemon().remove_follow(7);
    EXPECT_EQ(follow(LogQuery{}), 2u);
}

TEST_F(LogsFollowTest, TheEndOfTheConnectionStopsEveryFollowAndIdsGoOn) {
    connect({}, {});
    ASSERT_EQ(follow(LogQuery{}), 1u);
    ASSERT_EQ(follow(LogQuery{}), 2u);
    // What the supervisor does when the connection closes.
    daemon().set_client(std::nullopt);
    daemon().abort_follows();
    EXPECT_EQ(follow(LogQuery{}).error(), TunnelError::daemon_down("not connected"));
    connect({}, {line_json("again")});
    EXPECT_EQ(follow(LogQuery{}), 3u);
    // Only the new follow relays; the stopped ones never emit again.
    const Lines seen = events(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find(R"("follow":3)"), std::string::npos) << seen[0];
}

}  // namespace
