// Log follows through the command surface against the real stand-in daemon, with the real supervisor: the newest lines
// first, then the lines the daemon writes as they come; unfollowing, the end of the connection and a reload of the
// page that asked each end a follow.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "client_env.hpp"
#include "daemon/supervise.hpp"
#include "lib/command_list.hpp"
#include "process.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/client/paths.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace rulvo_desktop_test;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace json = boost::json;
namespace daemon = rulvo_desktop_lib::daemon;
using rulvo_rpc::client::Client;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;

// The daemon runs already; the supervisor only has to connect, again after a cut.
class RunningDaemon final : public daemon::Connector {
public:
    std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() override {
        return std::filesystem::path("rulvo");
    }
    asio::awaitable<Connected> connect(ClientInfo identity) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
    asio::awaitable<Connected> connect_or_start(ClientInfo identity, std::filesystem::path) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
};

// One line of a follow as a page received it.
struct Received {
    std::uint64_t follow = 0;
    std::string message;
};

class FollowStandinTest : public ShellTest {
protected:
    void SetUp() override {
        start();
        m_env.set("RULVO_HOME", m_home.path().string());
        const auto ran =
            rulvo_standin::testing::run_rulvo(m_home.path(), {"daemon", "start", "--delay-ms", "20", "--test-control"});
        ASSERT_EQ(ran.status, 0) << ran.output;
        m_supervisor = runtime.spawn(daemon::supervise_with(
            app, daemon::SupervisorOptions{daemon::steady_clock(), std::make_shared<RunningDaemon>()}));
        ASSERT_TRUE(pump_until([&] { return connected(); }));
        // Another client of the daemon: the test's hand on its log and its call record.
        std::optional<std::expected<Client, rulvo_rpc::error::TunnelError>> client;
        auto other = asio::co_spawn(
            runtime.executor(),
            [](auto& out) -> asio::awaitable<void> {
                out = co_await rulvo_rpc::client::connect(ClientInfo{ClientKind::Cli, std::nullopt});
            }(client),
            asio::use_future);
        ASSERT_TRUE(pump_until([&] { return other.wait_for(0ms) == std::future_status::ready; }));
        ASSERT_TRUE(client && *client) << (client ? client->error().message : "no answer");
        m_control.emplace(std::move(**client));
        for (const char* label : {"main", "menubar"}) listen(label, "followed-log");
    }
    void TearDown() override {
        m_supervisor.abort();
        m_control.reset();
        // Workers may be handing an event to the main thread, which is this one: keep serving it while they stop.
        auto stopping = std::async(std::launch::async, [this] { runtime.stop(); });
        while (stopping.wait_for(0ms) != std::future_status::ready) pump_once();
        rulvo_standin::testing::stop_daemon(m_home.path());
    }

    void pump_once() {
        fake.run_pending();
        fake.wait_for_posted(5ms);
        fake.run_pending();
    }
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return fake.run_until(done, limit);
    }

    daemon::Daemon& state() { return app.state<daemon::Daemon>(); }
    bool connected() {
        return state().connection().state == daemon::ConnectionState::Connected && state().current_client().has_value();
    }

    // A call from the page of `label` through the dispatcher, as the bridge makes it; the answer's JSON, or the error
    // object's behind "error: ".
    std::string call(const std::string& label, const std::string& command, const std::string& args) {
        return answer_of(start_call(label, command, args));
    }
    std::shared_future<std::string> start_call(const std::string& label, const std::string& command,
                                               const std::string& args) {
        auto answered = std::make_shared<std::promise<std::string>>();
        std::shared_future<std::string> answer = answered->get_future().share();
        rulvo_platform::Reply reply([answered](rulvo_platform::AnswerKind kind, std::string json) {
            answered->set_value(kind == rulvo_platform::AnswerKind::ok ? json : "error: " + json);
        });
        rulvo_desktop_lib::dispatch(app, rulvo_platform::Invocation{label, command, args, std::move(reply)});
        return answer;
    }
    std::string answer_of(const std::shared_future<std::string>& answer) {
        if (!pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; })) return "(no answer)";
        return answer.get();
    }
    std::uint64_t follow(const std::string& label, const std::string& query) {
        const std::string answer = call(label, "logs_follow", R"({"query":)" + query + "}");
        json::error_code ec;
        const json::value id = json::parse(answer, ec);
        EXPECT_TRUE(!ec && id.is_number()) << answer;
        return !ec && id.is_number() ? id.to_number<std::uint64_t>() : 0;
    }

    // A call of the test's own client: a daemon method or a test control.
    json::value control(std::string method, std::string params) {
        auto result = asio::co_spawn(
            runtime.executor(),
            [](Client c, std::string m, std::string p) -> asio::awaitable<rulvo_rpc::client::CallResult<std::string>> {
                co_return co_await c.call(std::move(m), std::move(p));
            }(*m_control, std::move(method), std::move(params)),
            asio::use_future);
        if (!pump_until([&] { return result.wait_for(0ms) == std::future_status::ready; })) return nullptr;
        auto answer = result.get();
        if (!answer) {
            ADD_FAILURE() << answer.error().text();
            return nullptr;
        }
        return json::parse(*answer);
    }
    // How often the daemon has been asked for `method` so far.
    std::size_t calls_of(std::string_view method) {
        const json::value calls = control("test_calls", "[]");
        std::size_t n = 0;
        if (calls.is_array())
            for (const auto& c : calls.as_array()) n += c.at("method").as_string() == method ? 1U : 0U;
        return n;
    }
    // Waits until the daemon has had `count` calls of `method`.
    bool await_calls(std::string_view method, std::size_t count) {
        return pump_until([&] { return calls_of(method) >= count; });
    }
    void site(const std::string& verb) { control("rulvo_site_" + verb, R"(["web.local"])"); }
    // The site web.local, stopped: a start writes "starting, target …" to its log and a stop "stopped".
    void make_site() {
        control("rulvo_site_create", R"([{"kind":"local","name":"web","target":"3000"}])");
        site("stop");
    }

    // The followed lines the page of `label` has received so far, in order.
    std::vector<Received> lines(const std::string& label) {
        std::vector<Received> out;
        for (const std::string& message : delivered(label)) {
            const json::value event = json::parse(message);
            if (event.at("event") != "followed-log") continue;
            const json::value& payload = event.at("payload");
            out.push_back(Received{payload.at("follow").to_number<std::uint64_t>(),
                                   std::string(payload.at("line").at("message").as_string())});
        }
        return out;
    }
    static std::vector<std::string> messages_of(const std::vector<Received>& received, std::uint64_t follow) {
        std::vector<std::string> out;
        for (const auto& r : received)
            if (r.follow == follow) out.push_back(r.message);
        return out;
    }
    // Serves the main thread until the page of `label` holds a line of `follow` saying `message`.
    bool await_line(const std::string& label, std::uint64_t follow, const std::string& message) {
        return pump_until([&] { return std::ranges::count(messages_of(lines(label), follow), message) > 0; }, 10s);
    }

    rulvo_test::EnvScope m_env;
    rulvo_test::TempDir m_home;
    rulvo_desktop_lib::Task m_supervisor;
    std::optional<Client> m_control;
};

TEST_F(FollowStandinTest, NewestLinesFirstThenLiveLinesUntilUnfollowed) {
    make_site();
    site("start");
    site("stop");
    // What the daemon's log holds for the site now, oldest first.
    const json::value logged = control("rulvo_logs", R"([{"source":"web.local"}])");
    ASSERT_TRUE(logged.is_array() && logged.as_array().size() >= 2) << json::serialize(logged);
    std::vector<std::string> newest;
    for (const auto& line : logged.as_array()) newest.emplace_back(line.at("message").as_string());
    newest.erase(newest.begin(), newest.end() - 2);

    const std::uint64_t id = follow("main", R"({"source":"web.local","tail":2})");
    ASSERT_GT(id, 0u);
    site("start");
    ASSERT_TRUE(pump_until([&] { return messages_of(lines("main"), id).size() >= 3; }));
    std::vector<std::string> seen = messages_of(lines("main"), id);
    const std::vector<std::string> first_two(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(first_two, newest);
    EXPECT_TRUE(seen[2].starts_with("starting, target")) << seen[2];
    // The event goes to every page that listens, tagged with the one follow.
    ASSERT_TRUE(pump_until([&] { return messages_of(lines("menubar"), id).size() >= 3; }));
    EXPECT_EQ(messages_of(lines("menubar"), id).front(), newest.front());

    // Unfollowed: the daemon's subscription ends, and a line written after it reaches only another follow.
    EXPECT_EQ(call("main", "logs_unfollow", fmt::format(R"({{"follow":{}}})", id)), "null");
    ASSERT_TRUE(await_calls("rulvo_unsubscribe_logs", 1));
    seen = messages_of(lines("main"), id);
    const std::uint64_t other = follow("main", R"({"source":"web.local"})");
    site("stop");
    ASSERT_TRUE(await_line("main", other, "stopped"));
    EXPECT_EQ(messages_of(lines("main"), id), seen);
}

TEST_F(FollowStandinTest, TheEndOfTheConnectionEndsEveryFollow) {
    make_site();
    const std::uint64_t first = follow("main", R"({"source":"web.local"})");
    const std::uint64_t second = follow("menubar", "{}");
    ASSERT_EQ(second, first + 1);

    // The daemon cuts the application's connection; the supervisor connects again.
    EXPECT_EQ(control("test_drop", R"(["desktop"])"), json::value(1));
    ASSERT_TRUE(pump_until([&] { return !connected(); }));
    ASSERT_TRUE(pump_until([&] { return connected(); }));
    // Ids go on from where they were.
    const std::uint64_t after = follow("main", R"({"source":"web.local"})");
    EXPECT_EQ(after, second + 1);
    site("start");
    ASSERT_TRUE(pump_until([&] { return !messages_of(lines("main"), after).empty(); }));
    EXPECT_TRUE(messages_of(lines("main"), first).empty());
    EXPECT_TRUE(messages_of(lines("menubar"), second).empty());
}

TEST_F(FollowStandinTest, AReloadEndsTheFollowsOfThatPageOnly) {
    make_site();
    const std::uint64_t mains = follow("main", R"({"source":"web.local"})");
    const std::uint64_t popovers = follow("menubar", R"({"source":"web.local"})");

    fake.page_reloads("main");
    ASSERT_TRUE(await_calls("rulvo_unsubscribe_logs", 1));
    // The reloaded page listens again, as the front end does on load; only the other page's follow still relays.
    listen("main", "followed-log");
    site("start");
    ASSERT_TRUE(pump_until([&] { return !messages_of(lines("menubar"), popovers).empty(); }));
    EXPECT_TRUE(messages_of(lines("main"), mains).empty());
    EXPECT_EQ(calls_of("rulvo_unsubscribe_logs"), 1u);

    // A follow whose page is replaced while the daemon has not answered yet is ended as soon as it is made.
    control("test_delay", R"(["rulvo_subscribe_logs",300])");
    const std::size_t subscribed = calls_of("rulvo_subscribe_logs");
    const auto late = start_call("main", "logs_follow", R"({"query":{"source":"web.local"}})");
    ASSERT_TRUE(await_calls("rulvo_subscribe_logs", subscribed + 1));
    fake.page_reloads("main");
    const std::string late_id = answer_of(late);
    EXPECT_EQ(late_id, std::to_string(popovers + 1));
    ASSERT_TRUE(await_calls("rulvo_unsubscribe_logs", 2));
    listen("main", "followed-log");
    control("test_delay", R"(["rulvo_subscribe_logs",0])");
    site("stop");
    ASSERT_TRUE(await_line("menubar", popovers, "stopped"));
    EXPECT_TRUE(messages_of(lines("main"), popovers + 1).empty());
}

}  // namespace
