/*
 * Tests of the RPC client's calls against a scripted daemon: each test hands `serve` a script that
 * reads the client's requests and sends chosen replies, then runs a client coroutine that makes
 * calls and checks what comes back. The script and the client coroutine run on the same io_context
 * and share test-local state by reference, such as the `seen` vectors and the `cases` tables,
 * which are checked after `run` returns. Replies are matched to requests only through the id the
 * script copies from each request, so a script can reorder, delay, withhold or corrupt replies to
 * probe timeouts, abandonment, concurrency, size limits and the end of the connection.
 */
#include "client_served.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

namespace client = rulvo_rpc::client;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using rulvo_rpc::error::ClientFailure;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::RpcErrorObject;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::socket::SocketAddress;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;
using rulvo_test::use_tuple;
using Kind = ClientFailure::Kind;
using Script = TestServer::Script;

// Reuses the request's id so the client matches this reply to its call; `error_json` goes in
// verbatim, which lets cases send error members that are not well formed.
std::string answer_with_error(const std::string& request, std::string_view error_json) {
    return R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) + R"(,"error":)" + std::string(error_json) + "}";
}

using Rpc = rulvo_test::ServedTest;

// Answers every request with the given result.
Script answer_all(std::string result, std::vector<std::string>* seen = nullptr) {
    // `result` is captured by copy and `seen` may be null; the loop ends when `read` fails, that
    // is once the connection is gone.
    return [result, seen](ServerSession& s) -> asio::awaitable<void> {
        while (auto request = co_await s.read()) {
            if (seen) seen->push_back(*request);
            // The result text is spliced in raw, so each test controls its exact bytes.
            co_await s.send(rulvo_test::result_answer(*request, result));
        }
    };
}

TEST_F(Rpc, RequestBytesAndTheRawResult) {
    std::vector<std::string> seen;
    // The result carries leading and trailing spaces; the check below expects the client to hand
    // back the value without them but with its inner spacing untouched.
    serve(answer_all(R"( {"a": [1, 2]} )", &seen));
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        const auto status = co_await c.call("rulvo_status", std::nullopt);
        CO_ASSERT_TRUE(status);
        // The result's own text, as the daemon wrote it.
        EXPECT_EQ(*status, R"({"a": [1, 2]})");
        EXPECT_TRUE(co_await c.call("rulvo_site_start", R"(["web"])"));
    });
    // Ids start at 0 and rise by one per call on a connection; a call with no params has no
    // `params` member, and given params are copied in as written.
    const std::vector<std::string> expected = {
        R"({"jsonrpc":"2.0","id":0,"method":"rulvo_status"})",
        R"({"jsonrpc":"2.0","id":1,"method":"rulvo_site_start","params":["web"]})",
    };
    EXPECT_EQ(seen, expected);
}

// The script answers the nth request with the nth case, so the client loop must make exactly one
// call per case, in the same order.
TEST_F(Rpc, ErrorObjectsAndAnswersThatDoNotRead) {
    const struct {
        std::string answer_error;  // the error member; empty: an answer with neither result nor error
        Kind kind;
        std::optional<RpcErrorObject> object;
        std::string text;
    } cases[] = {
        {R"({"code":-32000,"message":"no such site","data":{"code":"not_found","message":"no site web"}})", Kind::call,
         RpcErrorObject{-32000, "no such site", R"({"code":"not_found","message":"no site web"})"}, "no such site"},
        {R"({"code":-32601,"message":"Method not found"})", Kind::call, RpcErrorObject{-32601, "Method not found", {}},
         "Method not found"},
        {R"({"data":"text","message":"m","code":7})", Kind::call, RpcErrorObject{7, "m", R"("text")"}, "m"},
        {R"({"code":1.5,"message":"m"})", Kind::parse_error, {}, "Parse error: the error object has no integer `code`"},
        {R"({"code":1})", Kind::parse_error, {}, "Parse error: the error object has no string `message`"},
        {R"("oops")", Kind::parse_error, {}, "Parse error: the error member is not an object"},
        {"", Kind::parse_error, {}, "Parse error: an answer without `result` or `error`"},
    };
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        for (const auto& c : cases) {
            const auto request = co_await s.read();
            if (!request) co_return;
            if (c.answer_error.empty()) {
                // A reply with only `jsonrpc` and `id`, the empty `answer_error` case.
                co_await s.send(R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(*request) + "}");
            } else {
                co_await s.send(answer_with_error(*request, c.answer_error));
            }
        }
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        for (const auto& one : cases) {
            const auto result = co_await c.call("rulvo_site", R"(["web"])");
            // Every case here must fail; none of these replies carries a `result`.
            CO_ASSERT_TRUE(!result);
            EXPECT_EQ(result.error().kind(), one.kind) << one.answer_error;
            EXPECT_EQ(result.error().text(), one.text);
            if (one.object) {
                const auto& got = result.error().error_object();
                CO_ASSERT_TRUE(got.has_value());
                EXPECT_EQ(got->code, one.object->code);
                EXPECT_EQ(got->message, one.object->message);
                EXPECT_EQ(got->data, one.object->data);
            }
        }
        // The connection is still good after all of them.
        EXPECT_FALSE(c.is_closed());
    });
}

TEST_F(Rpc, ADaemonErrorRecordComesThroughUnchanged) {
    serve([](ServerSession& s) -> asio::awaitable<void> {
        while (auto request = co_await s.read())
            co_await s.send(answer_with_error(
                *request,
                R"({"code":-32000,"message":"x","data":{"code":"token_revoked","message":"m","account":"work"}})"));
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        const auto result = co_await c.call("rulvo_keys", std::nullopt);
        CO_ASSERT_TRUE(!result);
        // The record inside `data` decides the error shown: its `token_revoked` code becomes
        // `TokenRevoked`, and its message and account carry over, while the outer message "x" is
        // not used.
        EXPECT_EQ(TunnelError::from(result.error()), (TunnelError{ErrorCode::TokenRevoked, "m", std::nullopt, "work"}));
    });
}

// The answer to the first request is held back until the second request arrives, well after the first gave up.
TEST_F(Rpc, TimeOutThenALateAnswerIsDropped) {
    // The script reads both requests before replying, so the first call cannot be answered within
    // 30ms and must time out.
    m_options.request_timeout = 30ms;
    serve([](ServerSession& s) -> asio::awaitable<void> {
        const auto first = co_await s.read();
        const auto second = co_await s.read();
        if (!first || !second) co_return;
        co_await s.send(rulvo_test::result_answer(*first, R"("late")"));
        co_await s.send(rulvo_test::result_answer(*second, R"("second")"));
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        const auto started = std::chrono::steady_clock::now();
        const auto first = co_await c.call("rulvo_status", std::nullopt);
        CO_ASSERT_TRUE(!first);
        EXPECT_EQ(first.error().kind(), Kind::request_timeout);
        EXPECT_EQ(TunnelError::from(first.error()), TunnelError::make(ErrorCode::Internal, "Request timeout"));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
        // Raised before the second call so its reply, sent right after the late one, arrives in
        // time; the late reply to id 0 must be dropped, not given to the call with id 1.
        m_options.request_timeout = 2s;
        const auto second = co_await c.call("rulvo_status", std::nullopt);
        EXPECT_EQ(second, std::string(R"("second")"));
    });
}

// A caller that stops waiting (here a shorter limit raced against the call, as the stop step does) returns at once.
TEST_F(Rpc, AnAbandonedCallReturnsAtOnce) {
    serve([](ServerSession& s) -> asio::awaitable<void> {
        const auto first = co_await s.read();
        const auto second = co_await s.read();
        if (!first || !second) co_return;
        co_await s.send(rulvo_test::result_answer(*first, "null"));
        co_await s.send(rulvo_test::result_answer(*second, "2"));
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        asio::steady_timer limit(co_await asio::this_coro::executor, 20ms);
        // The `||` operator yields a variant; index 1 means the timer finished first and the call
        // was cancelled.
        const auto outcome = co_await (c.call("rulvo_shutdown", std::nullopt) || limit.async_wait(use_tuple));
        EXPECT_EQ(outcome.index(), 1u);
        // The abandoned call's "null" reply is discarded, and the next call still receives its own
        // "2".
        EXPECT_EQ(co_await c.call("rulvo_status", std::nullopt), std::string("2"));
    });
}

TEST_F(Rpc, ManyCallsInFlightFromSeveralThreads) {
    constexpr int calls = 200;
    // Collect every request, then answer them in reverse order, each with its own parameter.
    serve([](ServerSession& s) -> asio::awaitable<void> {
        std::vector<std::string> requests;
        while (requests.size() < calls) {
            auto request = co_await s.read();
            if (!request) co_return;
            requests.push_back(std::move(*request));
        }
        std::reverse(requests.begin(), requests.end());
        for (const auto& request : requests) {
            // Takes the text after `"params":[` (10 characters) up to the first `]`; for params
            // `[17]` the reply's result is `17`, which must equal that call's own index.
            const auto params = request.substr(request.find("\"params\":[") + 10);
            co_await s.send(rulvo_test::result_answer(request, params.substr(0, params.find(']'))));
        }
        co_await s.hold();
    });
    std::atomic<int> matched{0};
    run(
        [&]() -> asio::awaitable<void> {
            const client::Client c = co_await connect();
            const auto ex = co_await asio::this_coro::executor;
            using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
            // Capacity equals the number of calls, so each coroutine's single `try_send` finds
            // room; the `shared_ptr` keeps the channel alive while spawned coroutines still hold
            // it.
            auto done = std::make_shared<Done>(ex, calls);
            for (int i = 0; i < calls; ++i) {
                asio::co_spawn(
                    ex,
                    [c, i, done, &matched]() -> asio::awaitable<void> {
                        const auto result = co_await c.call("rulvo_site", "[" + std::to_string(i) + "]");
                        // `matched` is atomic because the 4 passed to `run` lets the calls finish
                        // on more than one thread.
                        if (result == std::to_string(i)) ++matched;
                        done->try_send(boost::system::error_code{});
                    },
                    asio::detached);
            }
            // Waits for one completion per call, so the client copy `c` outlives every spawned
            // call.
            for (int i = 0; i < calls; ++i) co_await done->async_receive(use_tuple);
        },
        4);
    // All 200 replies, sent in reverse order, reached the caller that made each request.
    EXPECT_EQ(matched.load(), calls);
}

TEST_F(Rpc, MessageSizeLimitFromBothSides) {
    m_options.max_message_size = 1000;
    const auto padded = [](const std::string& request, std::size_t size) {
        // With id 0 the frame `{"jsonrpc":"2.0","id":0,"result":""}` is 36 bytes; `size` must be
        // at least the frame's length.
        const std::string frame = R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) + R"(,"result":"")" + "}";
        std::string answer = frame;
        // The x's go between the two quotes of the empty string (before the last two characters),
        // so for 1000 the reply is exactly 1000 bytes: 36 plus 964 x's.
        answer.insert(frame.size() - 2, std::string(size - frame.size(), 'x'));
        return answer;
    };
    std::vector<std::string> seen;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        auto request = co_await s.read();
        if (!request) co_return;
        seen.push_back(*request);
        co_await s.send(padded(*request, 1000));
        request = co_await s.read();
        if (!request) co_return;
        seen.push_back(*request);
        // One byte over the 1000-byte limit set above.
        co_await s.send(padded(*request, 1001));
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        const auto fits = co_await c.call("rulvo_skill_text", std::nullopt);
        CO_ASSERT_TRUE(fits);
        // The whole 1000-byte reply fits: the result is the quoted string, 1000 − 34 = 966 bytes,
        // 964 x's and two quotes.
        EXPECT_EQ(fits->size(), 1000u - std::string(R"({"jsonrpc":"2.0","id":0,"result":})").size());

        // A request over the limit is never sent.
        const auto too_big = co_await c.call("rulvo_key_verify", "[\"" + std::string(1000, 't') + "\"]");
        CO_ASSERT_TRUE(!too_big);
        // Refused locally with a `custom` failure; the connection stays open for the next call.
        EXPECT_EQ(too_big.error().kind(), Kind::custom);

        // An answer over the limit ends the connection.
        const auto over = co_await c.call("rulvo_skill_text", std::nullopt);
        CO_ASSERT_TRUE(!over);
        EXPECT_EQ(over.error().kind(), Kind::restart_needed);
        EXPECT_TRUE(c.is_closed());
    });
    ASSERT_EQ(seen.size(), 2u);
    // The refused request never reached the daemon but still used id 1, so the third call goes out
    // with id 2.
    EXPECT_EQ(seen[1], R"({"jsonrpc":"2.0","id":2,"method":"rulvo_skill_text"})");
}

TEST_F(Rpc, TooManyRequestsInFlight) {
    // The script never replies: two calls fill the limit and time out after 100ms, while the third
    // is refused at once.
    m_options.max_requests_in_flight = 2;
    m_options.request_timeout = 100ms;
    serve([](ServerSession& s) -> asio::awaitable<void> { co_await s.hold(); });
    run([&]() -> asio::awaitable<void> {
        const client::Client c = co_await connect();
        auto [a, b, third] =
            co_await (c.call("a", std::nullopt) && c.call("b", std::nullopt) && c.call("c", std::nullopt));
        // A multiset, because which of the three calls is refused depends on the order they start
        // in.
        std::multiset<Kind> kinds = {a.error().kind(), b.error().kind(), third.error().kind()};
        EXPECT_EQ(kinds, (std::multiset<Kind>{Kind::custom, Kind::request_timeout, Kind::request_timeout}));
    });
}

// However the connection ends in the middle of a call, the call fails at once, the end is announced, and every later
// call fails the same way; shown to the user as daemon_down.
TEST_F(Rpc, TheConnectionEndsMidCall) {
    // Each case ends the connection its own way once the first request has been read.
    const struct {
        const char* name;
        std::function<asio::awaitable<void>(ServerSession&)> end;
    } cases[] = {
        {"socket dropped",
         [](ServerSession& s) -> asio::awaitable<void> {
             s.drop();
             co_return;
         }},
        {"close frame", [](ServerSession& s) -> asio::awaitable<void> { co_await s.close(); }},
        {"not JSON",
         [](ServerSession& s) -> asio::awaitable<void> {
             co_await s.send("this is not json");
             co_await s.hold();
         }},
        {"not an object",
         [](ServerSession& s) -> asio::awaitable<void> {
             co_await s.send("[1,2]");
             co_await s.hold();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's server is torn down and its socket file removed before a new one
        // listens on the same path; `restart` lets the io_context run again after the previous
        // `run` stopped it.
        m_server.reset();
        std::filesystem::remove(socket_path());
        serve([&c](ServerSession& s) -> asio::awaitable<void> {
            if (co_await s.read()) co_await c.end(s);
        });
        m_io.restart();
        run([&]() -> asio::awaitable<void> {
            const client::Client client = co_await connect();
            const auto pending = co_await client.call("rulvo_status", std::nullopt);
            CO_ASSERT_TRUE(!pending);
            EXPECT_EQ(pending.error().kind(), Kind::restart_needed);
            // `closed()` gives the reason the connection ended, which the pending call's text
            // embeds.
            const std::string reason = co_await client.closed();
            EXPECT_EQ(pending.error().text(), "The background task closed " + reason + "; restart required");
            EXPECT_TRUE(client.is_closed());

            const auto later = co_await client.call("rulvo_status", std::nullopt);
            CO_ASSERT_TRUE(!later);
            // After the end, every call is shown to the user as `DaemonDown`, with the same
            // closing reason in its message.
            const TunnelError shown = TunnelError::from(later.error());
            EXPECT_EQ(shown.code, ErrorCode::DaemonDown);
            EXPECT_TRUE(shown.message.starts_with("rulvo daemon is not reachable: The background task closed"))
                << shown.message;
            EXPECT_EQ(co_await client.closed(), reason);
        });
    }
}

TEST_F(Rpc, DroppingTheLastCopyClosesTheConnection) {
    bool client_went = false;
    // `hold` returns only once the client side has gone, which sets `client_went`.
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        co_await s.hold();
        client_went = true;
    });
    run([&]() -> asio::awaitable<void> {
        {
            const client::Client c = co_await connect();
            // The copy shares the one connection; destroying both at the brace must close it.
            const client::Client copy = c;
            EXPECT_FALSE(copy.is_closed());
        }
        // Polls for up to 100 × 5ms = 500ms for the server to see the client leave.
        for (int i = 0; i < 100 && !client_went; ++i) co_await rulvo_test::sleep_for(5ms);
    });
    EXPECT_TRUE(client_went);
}

}  // namespace
