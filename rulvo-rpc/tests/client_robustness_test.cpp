#include "client_async.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <variant>

namespace {

namespace client = rulvo_rpc::client;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using rulvo_rpc::error::ClientFailure;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::socket::SocketAddress;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;
using Kind = ClientFailure::Kind;

class Robustness : public rulvo_test::AsyncTest {
protected:
    asio::awaitable<std::expected<client::Client, rulvo_rpc::error::TunnelError>> connect() {
        const ClientInfo desktop{ClientKind::Desktop, std::nullopt};
        client::ConnectOptions options;
        options.handshake_timeout = 1s;
        options.request_timeout = 1s;
        co_return co_await client::connect_at(SocketAddress::at_path(socket_path()), desktop, options);
    }
};

// The daemon goes away at each step of a whole session in turn: every time the client ends with a clean failure of the
// right kind, promptly, and a session the daemon completes succeeds.
TEST_F(Robustness, TheDaemonFailsAtEveryStep) {
    constexpr int steps = 7;
    for (int fail_at = 0; fail_at <= steps; ++fail_at) {
        SCOPED_TRACE("the daemon goes away at step " + std::to_string(fail_at));
        std::optional<TestServer> server;
        std::filesystem::remove(socket_path());
        server.emplace(m_io.get_executor(), socket_path(), [fail_at](ServerSession& s) -> asio::awaitable<void> {
            int step = 0;
            const auto go_on = [&] { return step++ < fail_at; };
            if (!go_on() || !co_await s.read_handshake()) co_return s.drop();
            if (!go_on() || !co_await s.accept()) co_return s.drop();
            auto subscribe = co_await s.read();
            if (!go_on() || !subscribe) co_return s.drop();
            if (!go_on() || !co_await s.send(rulvo_test::result_answer(*subscribe, "1"))) co_return s.drop();
            if (!go_on() || !co_await s.send(rulvo_test::notification("1", R"("item")"))) co_return s.drop();
            auto request = co_await s.read();
            if (!go_on() || !request) co_return s.drop();
            if (!go_on() || !co_await s.send(rulvo_test::result_answer(*request, "true"))) co_return s.drop();
            co_await s.hold();
        });
        m_io.restart();
        run(
            [&]() -> asio::awaitable<void> {
                auto connected = co_await connect();
                if (!connected) {
                    EXPECT_LE(fail_at, 1);
                    EXPECT_EQ(connected.error().code, ErrorCode::DaemonDown);
                    co_return;
                }
                const client::Client c = *connected;
                auto subscription =
                    co_await c.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
                if (!subscription) {
                    EXPECT_LE(fail_at, 3);
                    EXPECT_EQ(subscription.error().kind(), Kind::restart_needed);
                    co_return;
                }
                const auto item = co_await subscription->next();
                if (!item) {
                    EXPECT_LE(fail_at, 4);
                    co_return;
                }
                EXPECT_EQ(*item, R"("item")");
                const auto answer = co_await c.call("rulvo_status", std::nullopt);
                if (!answer) {
                    EXPECT_LE(fail_at, 6);
                    EXPECT_EQ(answer.error().kind(), Kind::restart_needed);
                    co_return;
                }
                EXPECT_EQ(fail_at, steps);
                EXPECT_EQ(*answer, "true");
            },
            1, 5s);
        server.reset();
    }
}

// Whatever the daemon sends, the client neither crashes nor leaves the caller waiting. A message that names one of
// our calls answers it, and a fault in it fails that call alone; one that names nothing of ours is passed over; one
// that cannot be read far enough to say whom it concerns ends the connection.
TEST_F(Robustness, HostileMessages) {
    using Outcome = std::variant<std::string, Kind>;  // the raw answer our call gets, or the kind of its failure
    const std::string answer = R"("answer")";
    const struct {
        std::string message;
        Outcome outcome;
    } cases[] = {
        {"", Kind::restart_needed},
        // Text messages must be UTF-8: the WebSocket layer ends the connection.
        {"\xff\xfe", Kind::restart_needed},
        {"{\"id\":0,\"result\":\"\xc3\x28\"}", Kind::restart_needed},
        {"null", Kind::restart_needed},
        {"42", Kind::restart_needed},
        {std::string(10000, '['), Kind::restart_needed},
        {std::string("{").append(200, '[').append(200, ']').append("}"), Kind::restart_needed},
        {R"({"result":1)", Kind::restart_needed},
        {R"({"method":"x","params":{"subscription":"\udc00","result":1}})", Kind::restart_needed},
        // Not ours: our id is 0, unsigned.
        {R"({"id":"0","result":1})", answer},
        {R"({"id":-1,"result":1})", answer},
        {R"({"id":1.0,"result":1})", answer},
        {R"({"id":18446744073709551616,"result":1})", answer},
        {R"({"id":null,"error":{"code":-32700,"message":"Parse error"}})", answer},
        {R"({"method":"x","params":{"subscription":{"a":1},"result":1}})", answer},
        {R"({"method":"x","params":{"subscription":1,"result":1}})", answer},
        {R"({"method":"x","params":[1,2]})", answer},
        // Ours. The raw result is handed over unchecked; its reader judges it.
        {R"({"id":0,"id":0,"result":1})", "1"},
        {R"({"result":"\udc00","id":0})", R"("\udc00")"},
        {"{\"id\":0,\"result\":" + std::string(200, '[') + std::string(200, ']') + "}",
         std::string(200, '[') + std::string(200, ']')},
        {R"({"id":0,"result":1} trailing)", Kind::parse_error},
        {R"({"id":0,"result":[1,})", Kind::parse_error},
        {R"({"id":0,"error":{"code":1,"message":"\udc00"}})", Kind::parse_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        std::optional<TestServer> server;
        std::filesystem::remove(socket_path());
        server.emplace(m_io.get_executor(), socket_path(), [&](ServerSession& s) -> asio::awaitable<void> {
            if (!co_await s.accept()) co_return;
            const auto request = co_await s.read();
            if (!request) co_return;
            co_await s.send(c.message);
            co_await s.send(rulvo_test::result_answer(*request, answer));
            co_await s.hold();
        });
        m_io.restart();
        run(
            [&]() -> asio::awaitable<void> {
                auto connected = co_await connect();
                CO_ASSERT_TRUE(connected.has_value());
                const auto got = co_await connected->call("rulvo_status", std::nullopt);
                const Outcome outcome = got ? Outcome(*got) : Outcome(got.error().kind());
                EXPECT_EQ(outcome, c.outcome) << (got ? *got : got.error().text());
                EXPECT_EQ(connected->is_closed(), c.outcome == Outcome(Kind::restart_needed));
            },
            1, 5s);
        server.reset();
    }
}

}  // namespace
