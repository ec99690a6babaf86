// The forwarding commands against a daemon: the real stand-in (its call log shows what each command sent) and a
// scripted one for the answers the stand-in never gives.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <future>
#include <map>

#include "client_env.hpp"
#include "commands_fixture.hpp"
#include "forwarding_cases.hpp"
#include "process.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/client/paths.hpp"
#include "socket_daemon.hpp"

namespace {

using namespace rulvo_desktop_test;
namespace asio = boost::asio;
using rulvo_rpc::client::Client;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;

// A client of the daemon at `address`, connected on `executor`.
std::expected<Client, TunnelError> connect(const asio::any_io_executor& executor,
                                           rulvo_rpc::socket::SocketAddress address, ClientKind kind) {
    // Coroutine parameters are copied or moved into the coroutine frame, so address and kind are
    // passed in by value rather than captured by reference from this function's parameters.
    return await_on(
        executor,
        [](rulvo_rpc::socket::SocketAddress at, ClientKind k) -> asio::awaitable<std::expected<Client, TunnelError>> {
            // The client identifies itself only by its kind; the second member is left empty.
            const ClientInfo info{k, std::nullopt};
            co_return co_await rulvo_rpc::client::connect_at(std::move(at), info);
        }(std::move(address), kind));
}

// Each test gets its own RULVO_HOME temporary directory, a daemon started there with test control
// enabled, and a desktop-kind client attached to the fixture's daemon; TearDown undoes these steps
// in reverse order.
class StandinTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // Set before the daemon is started and before the socket address is looked up, so both
        // steps run with this home in the environment.
        m_env.set("RULVO_HOME", m_home.path().string());
        const auto ran =
            rulvo_standin::testing::run_rulvo(m_home.path(), {"daemon", "start", "--delay-ms", "20", "--test-control"});
        // A fatal assertion in SetUp ends SetUp; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(ran.status, 0) << ran.output;
        auto client = connect(runtime.executor(), rulvo_rpc::client::socket_address(), ClientKind::Desktop);
        ASSERT_TRUE(client) << client.error().message;
        // The test keeps its own handle for control calls, which go straight to the daemon without
        // passing through the dispatcher.
        m_client = *client;
        daemon().set_client(*client);
    }
    void TearDown() override {
        // The fixture's daemon lets go of the client before the handle is reset and the daemon
        // process is stopped.
        daemon().set_client(std::nullopt);
        m_client.reset();
        rulvo_standin::testing::stop_daemon(m_home.path());
    }

    // A call outside the command surface (test control, or a daemon method to set the scene); its result.
    boost::json::value control(std::string method, std::string params) {
        auto result = await_on(
            runtime.executor(),
            [](Client c, std::string m, std::string p) -> asio::awaitable<rulvo_rpc::client::CallResult<std::string>> {
                co_return co_await c.call(std::move(m), std::move(p));
            }(*m_client, std::move(method), std::move(params)));
        // A failed call is recorded as a non-fatal failure, and JSON null is returned so that
        // callers such as last_call see a non-array and return an empty object.
        if (!result) {
            ADD_FAILURE() << result.error().text();
            return nullptr;
        }
        return boost::json::parse(*result);
    }

    // The last `rulvo_` call the daemon received.
    boost::json::object last_call() {
        const auto calls = control("test_calls", "[]");
        if (!calls.is_array() || calls.as_array().empty()) return {};
        // Entries are appended in order of receipt, so the back of the array is the newest call.
        return calls.as_array().back().as_object();
    }

    rulvo_test::EnvScope m_env;
    rulvo_test::TempDir m_home;
    std::optional<Client> m_client;
};

// The scene is set through control calls, so these two creations do not count as commands: the
// site named "web" comes back with the id "web.local", and the key "work" is added with the token
// the daemon accepts.
TEST_F(StandinTest, EachForwardingCommandSendsItsOwnMethodWithItsArgumentsInOrder) {
    control("rulvo_site_create", R"([{"kind":"local","name":"web","target":"3000"}])");
    control("rulvo_key_add", std::string(R"([{"name":"work","token":")") + test_token + R"("}])");

    for (const auto& c : forwarding_cases()) {
        // shutdown is run after every other case, because each later case needs the daemon to keep
        // answering.
        if (c.command == "shutdown") continue;  // last, below
        const Answer answer = call(c.command, c.args);
        EXPECT_TRUE(answer.ok()) << c.command << ": " << answer.json;
        const auto sent = last_call();
        EXPECT_EQ(sent.at("method"), boost::json::value("rulvo_" + c.command)) << c.command;
        EXPECT_EQ(sent.at("params"), boost::json::parse(c.params)) << c.command;
        // The client kind recorded here comes from ClientKind::Desktop, chosen in SetUp.
        EXPECT_EQ(sent.at("client"), boost::json::parse(R"({"kind":"desktop"})")) << c.command;

        // The answers: the daemon's records, null for the four that answer nothing, text for the skill.
        if (c.command == "sites") {
            const auto sites = answer.value();
            ASSERT_TRUE(sites.is_array());
            EXPECT_EQ(sites.as_array().front().at("id"), "web.local");
        } else if (c.command == "site_remove" || c.command == "key_remove" || c.command == "signup") {
            EXPECT_EQ(answer.json, "null") << c.command;
        } else if (c.command == "skill_text") {
            EXPECT_TRUE(answer.value().is_string());
        } else if (c.command == "site_update") {
            EXPECT_EQ(answer.value().at("target"), "http://127.0.0.1:3001");
        }
    }

    // Asked to shut down, the daemon answers before it goes.
    EXPECT_EQ(call("shutdown").json, "null");
}

TEST_F(StandinTest, KeysThatNoParameterReadsAreIgnored) {
    control("rulvo_site_create", R"([{"kind":"local","name":"web","target":"3000"}])");
    // "daemon" (a shell-supplied name) and "colour" are not forwarded: only id is read, so the
    // params hold just ["web.local"].
    const Answer answer = call("site_start", R"({"daemon":5,"id":"web.local","colour":"blue"})");
    ASSERT_TRUE(answer.ok()) << answer.json;
    EXPECT_EQ(answer.value().at("id"), "web.local");
    EXPECT_EQ(last_call().at("params"), boost::json::parse(R"(["web.local"])"));
}

TEST_F(StandinTest, TheDaemonsErrorReachesThePageUnchanged) {
    const TunnelError error{ErrorCode::NotFound, "No site web.local", "rulvo sites", "work"};
    // test_fail_next makes the daemon's next rulvo_site call fail with this serialized error.
    control("test_fail_next", R"(["rulvo_site",)" + boost::json::serialize(error.into()) + "]");
    const Answer answer = call("site", R"({"id":"web.local"})");
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.value(), error.into());

    // With both optional members empty, the serialized error holds only code and message, as the
    // expected text shows.
    const TunnelError bare{ErrorCode::Conflict, "busy", std::nullopt, std::nullopt};
    control("test_fail_next", R"(["rulvo_sites",)" + boost::json::serialize(bare.into()) + "]");
    EXPECT_EQ(call("sites").json, R"({"code":"conflict","message":"busy"})");
}

TEST_F(StandinTest, ACallWhoseConnectionIsCutWhileItWaitsAnswersDaemonDown) {
    // The daemon holds rulvo_sites for 10000 ms; call blocks until it has an answer, so it runs on
    // another thread while this one cuts the connection.
    control("test_delay", R"(["rulvo_sites",10000])");
    auto answered = std::async(std::launch::async, [this] { return call("sites"); });
    // Cut from another client's side, once the request waits in the daemon.
    auto other = connect(runtime.executor(), rulvo_rpc::client::socket_address(), ClientKind::Cli);
    ASSERT_TRUE(other);
    auto cut =
        await_on(runtime.executor(), [](Client c) -> asio::awaitable<rulvo_rpc::client::CallResult<std::string>> {
            // The cut must come after the request has reached the daemon.
            while (true) {
                auto calls = co_await c.call("test_calls", "[]");
                // The loop polls the call log until rulvo_sites appears; a failed poll also ends
                // it, so the drop is still attempted.
                if (!calls || calls->find("rulvo_sites") != std::string::npos) break;
            }
            co_return co_await c.call("test_drop", R"(["desktop"])");
        }(*other));
    ASSERT_TRUE(cut);
    // The drop request answers "1".
    EXPECT_EQ(*cut, "1");
    const Answer answer = answered.get();
    EXPECT_EQ(answer.code(), "daemon_down") << answer.json;
    // Only the prefix is fixed; the text after it depends on how the cut connection failed.
    EXPECT_TRUE(answer.value().at("message").as_string().starts_with("rulvo daemon is not reachable: ")) << answer.json;
}

TEST_F(StandinTest, LogsFollowRelaysLinesTaggedWithItsIdUntilUnfollowed) {
    listen("main", "followed-log");
    const Answer followed = call("logs_follow", R"({"query":{"source":"web.local"}})");
    ASSERT_TRUE(followed.ok()) << followed.json;
    // to_number reads the id whichever JSON number kind it was parsed as.
    const std::uint64_t follow = followed.value().to_number<std::uint64_t>();
    // logs_follow sends rulvo_subscribe_logs with the query as its only positional parameter.
    EXPECT_EQ(last_call().at("method"), "rulvo_subscribe_logs");
    EXPECT_EQ(last_call().at("params"), boost::json::parse(R"([{"source":"web.local"}])"));

    // Creating the site writes a line of its log; it reaches the page tagged with the follow's id.
    control("rulvo_site_create", R"([{"kind":"local","name":"web","target":"3000"}])");
    while (delivered("main").empty() && fake.wait_for_posted(std::chrono::seconds(10))) fake.run_pending();
    const Lines lines = delivered("main");
    ASSERT_FALSE(lines.empty());
    const auto message = boost::json::parse(lines.front());
    EXPECT_EQ(message.at("event"), "followed-log");
    // Each relayed line carries the follow's id beside the line itself, so the page can tell one
    // follow's lines from another's.
    EXPECT_EQ(message.at("payload").at("follow").to_number<std::uint64_t>(), follow);
    EXPECT_EQ(message.at("payload").at("line").at("source"), "web.local");

    // Unfollowing ends the daemon's subscription; the stream is dropped as the aborted task ends, so ask a few times.
    EXPECT_EQ(call("logs_unfollow", fmt::format(R"({{"follow":{}}})", follow)).json, "null");
    // The body is empty: each check calls last_call again, for at most 200 polls, while the
    // subscription's end reaches the daemon.
    for (int asked = 0; asked < 200 && last_call().at("method") != "rulvo_unsubscribe_logs"; ++asked) {}
    EXPECT_EQ(last_call().at("method"), "rulvo_unsubscribe_logs");
}

// A scripted daemon: answers each method as the test says and keeps every request as sent.
class ScriptedDaemonTest : public CommandsTest {
protected:
    // The client is detached in the destructor body, which runs before the member m_daemon is
    // destroyed.
    ~ScriptedDaemonTest() override { daemon().set_client(std::nullopt); }

    // `answers` maps a method to the JSON answer members after the id (`"result":...` or `"error":{...}`); a method
    // without an entry answers null.
    void serve(std::map<std::string, std::string> answers) {
        // The map is captured by value, so the handler keeps its own copy after serve returns.
        const auto socket =
            m_daemon.serve([answers](rulvo_test::ServerSession& s, std::string request) -> asio::awaitable<bool> {
                const auto found = answers.find(rulvo_test::method_of(request));
                const std::string members = found == answers.end() ? R"("result":null)" : found->second;
                // Each response echoes the request's own id and splices the scripted members in
                // verbatim, so a malformed entry becomes malformed JSON on the wire.
                co_await s.send(R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) + "," + members + "}");
                co_return true;
            });
        auto client = m_daemon.connect(socket);
        // ASSERT in a void function returns from serve only; the test body goes on, with no client
        // attached.
        ASSERT_TRUE(client) << client.error().message;
        daemon().set_client(std::move(*client));
    }

    // The last request, without its id.
    boost::json::object last_request() {
        const Lines requests = m_daemon.requests();
        if (requests.empty()) return {};
        auto request = boost::json::parse(requests.back()).as_object();
        // The id differs on every request, so it is removed; what remains to compare is jsonrpc,
        // method and params.
        request.erase("id");
        return request;
    }

    SocketDaemon m_daemon;
};

// Every answer is null here: serve is given no entries.
TEST_F(ScriptedDaemonTest, RequestsCarryPositionalParametersOrNoneAtAll) {
    serve({});
    const struct {
        std::string command;
        std::string args;
        std::string request;
    } cases[] = {
        {"status", "{}", R"({"jsonrpc":"2.0","method":"rulvo_status"})"},
        {"cloudflared_use", "{}", R"({"jsonrpc":"2.0","method":"rulvo_cloudflared_use","params":[null]})"},
        {"cloudflared_use", R"({"path":null})",
         R"({"jsonrpc":"2.0","method":"rulvo_cloudflared_use","params":[null]})"},
        {"cloudflared_use", R"({"path":"/opt/cf bin/cloudflared"})",
         R"({"jsonrpc":"2.0","method":"rulvo_cloudflared_use","params":["/opt/cf bin/cloudflared"]})"},
        {"site_update", R"({"update":{"auto_start":true},"id":"web.local"})",
         R"({"jsonrpc":"2.0","method":"rulvo_site_update","params":["web.local",{"auto_start":true}]})"},
        {"key_verify", R"({"token":"secret-token"})",
         R"({"jsonrpc":"2.0","method":"rulvo_key_verify","params":["secret-token"]})"},
        {"skill_install", R"({"target":"codex"})",
         R"({"jsonrpc":"2.0","method":"rulvo_skill_install","params":["codex"]})"},
    };
    for (const auto& c : cases) {
        (void)call(c.command, c.args);
        EXPECT_EQ(last_request(), boost::json::parse(c.request).as_object()) << c.command << " " << c.args;
    }
}

TEST_F(ScriptedDaemonTest, AnswersAreTheDaemonsRecordsReadAndWrittenAgain) {
    serve({
        // An unknown field, an offset timestamp and an absent optional field.
        {"rulvo_site",
         R"("result":{"id":"web.local","kind":"local","urls":["https://web.local"],"target":"http://127.0.0.1:3000",)"
         R"("status":"running","enabled":true,"auto_start":false,"started_at":"2026-01-02T03:04:05.500+01:00",)"
         R"("started_by":{"kind":"cli","name":"agent"},"requests":7,"colour":"blue"})"},
        // Nothing is expected; anything else is not the daemon's answer.
        {"rulvo_site_remove", R"("result":{"removed":true})"},
        {"rulvo_shutdown", R"("result":null)"},
        // Error objects without a TunnelError as their data.
        {"rulvo_sites", R"("error":{"code":-32601,"message":"Method not found"})"},
        {"rulvo_keys", R"("error":{"code":-32000,"message":"odd","data":{"reason":"none"}})"},
        // A result of the wrong type.
        {"rulvo_status", R"("result":[1,2])"},
    });
    // The record is read and written again: the unknown colour field is dropped, and
    // 03:04:05.500+01:00 becomes 02:04:05.500Z in UTC.
    EXPECT_EQ(call("site", R"({"id":"web.local"})").json,
              R"({"id":"web.local","kind":"local","urls":["https://web.local"],"target":"http://127.0.0.1:3000",)"
              R"("status":"running","enabled":true,"auto_start":false,"started_at":"2026-01-02T02:04:05.500Z",)"
              R"("started_by":{"kind":"cli","name":"agent"},"requests":7})");
    EXPECT_EQ(call("shutdown").json, "null");

    // The scripted result {"removed":true} is not null, so the command answers with an internal
    // error.
    const Answer not_null = call("site_remove", R"({"id":"web.local"})");
    EXPECT_EQ(not_null.code(), "internal") << not_null.json;
    // When an error object carries no TunnelError data, the answer is an internal error that keeps
    // only the message: "Method not found" for code -32601, and "odd" even though data is present.
    EXPECT_EQ(call("sites").value(), TunnelError::make(ErrorCode::Internal, "Method not found").into());
    EXPECT_EQ(call("keys").value(), TunnelError::make(ErrorCode::Internal, "odd").into());
    // An array where a status record is expected is likewise answered as internal.
    EXPECT_EQ(call("status").code(), "internal");
}

}  // namespace
