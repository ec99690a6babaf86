#include "client_async.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/client/start.hpp"

#include <boost/asio/local/stream_protocol.hpp>

namespace {

namespace client = rulvo_rpc::client;
using namespace std::chrono_literals;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::socket::SocketAddress;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;
using rulvo_test::use_tuple;
namespace asio = boost::asio;

// GCC 12 destroys a braced aggregate temporary twice when it is part of a co_await expression, so records are always
// bound to a name before they are passed to a coroutine.
const ClientInfo desktop{ClientKind::Desktop, std::nullopt};

bool starts_with(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

class Connect : public rulvo_test::AsyncTest {
protected:
    client::ConnectOptions fast() const {
        client::ConnectOptions options;
        options.handshake_timeout = 100ms;
        options.request_timeout = 2s;
        return options;
    }

    asio::awaitable<std::expected<client::Client, TunnelError>> connect(ClientInfo info = desktop) {
        co_return co_await client::connect_at(SocketAddress::at_path(socket_path()), std::move(info), fast());
    }
};

TEST(ConnectOptions, TheProtocolLimitsAreTheDefaults) {
    const client::ConnectOptions options;
    EXPECT_EQ(options.handshake_timeout, 10s);
    EXPECT_EQ(options.request_timeout, 600s);
    EXPECT_EQ(options.max_message_size, 10u * 1024 * 1024);
    EXPECT_EQ(options.max_requests_in_flight, 256u);
    EXPECT_EQ(options.max_buffered_notifications, 1024u);
}

// Nothing to connect to: each case is daemon_down with the system's description as the cause.
TEST_F(Connect, NobodyThere) {
    // A socket file that nobody listens on any more.
    const auto stale = m_dir.path() / "stale.sock";
    { asio::local::stream_protocol::acceptor acceptor(m_io, asio::local::stream_protocol::endpoint(stale.string())); }
    const struct {
        SocketAddress address;
        std::string cause;
    } cases[] = {
        {SocketAddress::at_path(m_dir.path() / "missing.sock"), "No such file or directory"},
        {SocketAddress::at_path(stale), "Connection refused"},
        {SocketAddress::at_path(m_dir.path() / std::string(120, 'x')), "File name too long"},
        {SocketAddress::at_path(std::string("/tmp/a\0b", 8)), "socket name must not contain a NUL byte"},
        {SocketAddress::in_namespace("rulvo-test-nobody-listens-here"), "Connection refused"},
    };
    run([&]() -> asio::awaitable<void> {
        for (const auto& c : cases) {
            const auto result = co_await client::connect_at(c.address, desktop, fast());
            CO_ASSERT_TRUE(!result);
            EXPECT_EQ(result.error(), TunnelError::daemon_down(c.cause)) << c.cause;
        }
    });
}

TEST_F(Connect, RulvoHomeNamesTheSocket) {
    rulvo_test::EnvScope env;
    env.set("RULVO_HOME", m_dir.path().string());
    TestServer server(m_io.get_executor(), socket_path(), [](ServerSession& s) -> asio::awaitable<void> {
        if (co_await s.accept()) co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        auto result = co_await client::connect(desktop, fast());
        EXPECT_TRUE(result);
        EXPECT_EQ(server.connections(), 1);
    });
}

TEST_F(Connect, TheHandshakeNamesTheCaller) {
    struct Seen {
        std::optional<std::string> client, host, user_agent;
        std::string target;
    };
    std::vector<Seen> seen;
    TestServer server(m_io.get_executor(), socket_path(), [&](ServerSession& s) -> asio::awaitable<void> {
        if (!co_await s.read_handshake()) co_return;
        seen.push_back({s.header("x-rulvo-client"), s.header("Host"), s.header("User-Agent"), s.target()});
        if (co_await s.accept()) co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        EXPECT_TRUE(co_await connect());
        // A name with letters beyond ASCII travels unchanged.
        const ClientInfo accented{ClientKind::Cli, "caf\xc3\xa9"};
        EXPECT_TRUE(co_await connect(accented));
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].client, R"({"kind":"desktop"})");
    EXPECT_EQ(seen[0].host, "localhost");
    EXPECT_EQ(seen[0].target, "/");
    EXPECT_EQ(seen[0].user_agent, std::nullopt);
    EXPECT_EQ(seen[1].client, "{\"kind\":\"cli\",\"name\":\"caf\xc3\xa9\"}");
}

// GCC 12 copies a member of a braced aggregate written inside a co_await expression and destroys both copies. The
// connect operations take such a braced identity in a form that owns nothing, so names past the short-string buffer
// are neither freed twice (the heap aborts the test; the asan preset names the fault) nor lost on the way.
TEST_F(Connect, ABracedIdentityWithALongName) {
    rulvo_test::EnvScope env;
    env.set("RULVO_HOME", m_dir.path().string());
    std::vector<std::optional<std::string>> seen;
    TestServer server(m_io.get_executor(), socket_path(), [&](ServerSession& s) -> asio::awaitable<void> {
        if (!co_await s.read_handshake()) co_return;
        seen.push_back(s.header("x-rulvo-client"));
        if (co_await s.accept()) co_await s.hold();
    });
    const std::optional<std::string> held = "a name the caller holds, past fifteen bytes";
    client::StartOptions start;
    start.connect = fast();
    run([&]() -> asio::awaitable<void> {
        EXPECT_TRUE(co_await client::connect_at(SocketAddress::at_path(socket_path()),
                                                {.kind = ClientKind::Cli, .name = "a name longer than fifteen bytes"},
                                                fast()));
        EXPECT_TRUE(co_await client::connect(
            {.kind = ClientKind::Cli, .name = std::string("built for this call, ") + "past fifteen bytes"}, fast()));
        // The daemon answers, so nothing is started.
        EXPECT_TRUE(co_await client::connect_or_start({.kind = ClientKind::Daemon, .name = held},
                                                      m_dir.path() / "no-rulvo-here", start));
        EXPECT_TRUE(co_await client::connect({.kind = ClientKind::Desktop, .name = {}}, fast()));
    });
    const std::vector<std::optional<std::string>> expected = {
        R"({"kind":"cli","name":"a name longer than fifteen bytes"})",
        R"({"kind":"cli","name":"built for this call, past fifteen bytes"})",
        R"({"kind":"daemon","name":"a name the caller holds, past fifteen bytes"})",
        R"({"kind":"desktop"})",
    };
    EXPECT_EQ(seen, expected);
}

// DEL cannot travel in a header: refused before the handshake while the daemon listens, but only after the socket
// connected, so with nobody listening the answer is daemon_down.
TEST_F(Connect, AClientNameWithDelIsUsage) {
    const ClientInfo del{ClientKind::Cli, "a\x7f"};
    run([&]() -> asio::awaitable<void> {
        const auto nobody = co_await connect(del);
        CO_ASSERT_TRUE(!nobody);
        EXPECT_EQ(nobody.error().code, ErrorCode::DaemonDown);
    });

    bool got_handshake = true;
    TestServer server(m_io.get_executor(), socket_path(),
                      [&](ServerSession& s) -> asio::awaitable<void> { got_handshake = co_await s.read_handshake(); });
    m_io.restart();
    run([&]() -> asio::awaitable<void> {
        const auto refused = co_await connect(del);
        CO_ASSERT_TRUE(!refused);
        EXPECT_EQ(refused.error(),
                  TunnelError::make(ErrorCode::Usage, "invalid client name: failed to parse header value"));
        // Give the server a moment to see the socket close without a request.
        co_await rulvo_test::sleep_for(50ms);
    });
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(got_handshake);
}

// Every way a handshake can fail ends in daemon_down with the WebSocket layer's description.
TEST_F(Connect, HandshakeFailures) {
    const struct {
        const char* name;
        std::function<asio::awaitable<void>(ServerSession&)> script;
        std::string cause_contains;
    } cases[] = {
        {"refused",
         [](ServerSession& s) -> asio::awaitable<void> {
             co_await s.refuse(403);
             co_await s.hold();
         },
         "HTTP 403 Forbidden"},
        {"redirected",
         [](ServerSession& s) -> asio::awaitable<void> {
             if (!co_await s.read_handshake()) co_return;
             co_await s.send_raw(
                 "HTTP/1.1 301 Moved Permanently\r\nLocation: ws://elsewhere/\r\nContent-Length: 0\r\n\r\n");
             co_await s.hold();
         },
         "HTTP 301"},
        {"malformed",
         [](ServerSession& s) -> asio::awaitable<void> {
             if (!co_await s.read_handshake()) co_return;
             co_await s.send_raw("this is not HTTP\r\n\r\n");
             co_await s.hold();
         },
         ""},
        {"cut off",
         [](ServerSession& s) -> asio::awaitable<void> {
             if (co_await s.read_handshake()) s.drop();
         },
         ""},
        {"stalled", [](ServerSession& s) -> asio::awaitable<void> { co_await s.hold(); }, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(socket_path());
        TestServer server(m_io.get_executor(), socket_path(), c.script);
        m_io.restart();
        run([&]() -> asio::awaitable<void> {
            const auto started = std::chrono::steady_clock::now();
            const auto result = co_await connect();
            CO_ASSERT_TRUE(!result);
            EXPECT_EQ(result.error().code, ErrorCode::DaemonDown);
            EXPECT_TRUE(starts_with(result.error().message, "rulvo daemon is not reachable: "))
                << result.error().message;
            EXPECT_NE(result.error().message.find(c.cause_contains), std::string::npos) << result.error().message;
            EXPECT_EQ(result.error().hint, "rulvo daemon start");
            // Only the stalled handshake waits for the limit.
            if (std::string_view(c.name) == "stalled") {
                EXPECT_GE(std::chrono::steady_clock::now() - started, fast().handshake_timeout);
            }
        });
    }
}

}  // namespace

namespace {

// A caller that stops waiting for a connection (a shorter limit raced against it) gets control back at once, and the
// half-made connection is closed.
TEST_F(Connect, AnAbandonedConnectReturnsAtOnce) {
    using namespace boost::asio::experimental::awaitable_operators;
    bool closed = false;
    TestServer server(m_io.get_executor(), socket_path(), [&](ServerSession& s) -> asio::awaitable<void> {
        co_await s.hold();
        closed = true;
    });
    run([&]() -> asio::awaitable<void> {
        client::ConnectOptions slow;
        slow.handshake_timeout = 5s;
        asio::steady_timer limit(co_await asio::this_coro::executor, 20ms);
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = co_await (client::connect_at(SocketAddress::at_path(socket_path()), desktop, slow) ||
                                       limit.async_wait(use_tuple));
        EXPECT_EQ(outcome.index(), 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        for (int i = 0; i < 200 && !closed; ++i) co_await rulvo_test::sleep_for(5ms);
        EXPECT_TRUE(closed);
    });
}

}  // namespace
