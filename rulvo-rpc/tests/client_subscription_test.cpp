#include "client_served.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <algorithm>

namespace {

namespace client = rulvo_rpc::client;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using rulvo_rpc::error::ClientFailure;
using rulvo_rpc::socket::SocketAddress;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
using rulvo_test::notification;
using rulvo_test::result_answer;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;

class Subscriptions : public rulvo_test::ServedTest {
protected:
    static asio::awaitable<std::vector<std::string>> drain(client::Subscription& subscription) {
        std::vector<std::string> items;
        while (auto item = co_await subscription.next()) items.push_back(std::move(*item));
        co_return items;
    }
};

// Items are routed by the subscription id, whatever its form; other ids are ignored; dropping the subscription sends
// the unsubscribe method with the id as it came.
TEST_F(Subscriptions, DeliverRouteAndUnsubscribe) {
    const struct {
        std::string id;
        std::string other_id;  // a notification for this id is not ours
    } cases[] = {
        {"7", "8"},
        {R"("sub-1")", R"("sub-2")"},
        // A string and a number with the same digits are different ids.
        {"42", R"("42")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        m_server.reset();
        std::filesystem::remove(socket_path());
        std::vector<std::string> seen;
        serve([&](ServerSession& s) -> asio::awaitable<void> {
            const auto subscribe = co_await s.read();
            if (!subscribe) co_return;
            seen.push_back(*subscribe);
            co_await s.send(result_answer(*subscribe, c.id));
            co_await s.send(notification(c.id, R"({"n":1})"));
            co_await s.send(notification(c.other_id, R"({"n":"other"})"));
            co_await s.send(notification(c.id, R"({"n":2})"));
            while (auto message = co_await s.read()) {
                seen.push_back(*message);
                // Answer the unsubscribe request, then the call that follows it.
                co_await s.send(result_answer(*message, "true"));
            }
        });
        m_io.restart();
        run([&]() -> asio::awaitable<void> {
            const client::Client connection = co_await connect();
            {
                auto subscription =
                    co_await connection.subscribe("rulvo_subscribe_logs", R"([{"tail":5}])", "rulvo_unsubscribe_logs");
                CO_ASSERT_TRUE(subscription);
                EXPECT_EQ(subscription->id(), c.id);
                EXPECT_EQ(co_await subscription->next(), std::string(R"({"n":1})"));
                EXPECT_EQ(co_await subscription->next(), std::string(R"({"n":2})"));
            }
            // Requests leave in order, so once this call is answered the unsubscribe has been sent.
            EXPECT_TRUE(co_await connection.call("rulvo_status", std::nullopt));
        });
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], R"({"jsonrpc":"2.0","id":0,"method":"rulvo_subscribe_logs","params":[{"tail":5}]})");
        // The call took its id before the unsubscribe request, which went out first.
        EXPECT_EQ(seen[1], R"({"jsonrpc":"2.0","id":2,"method":"rulvo_unsubscribe_logs","params":[)" + c.id + "]}");
        EXPECT_EQ(seen[2], R"({"jsonrpc":"2.0","id":1,"method":"rulvo_status"})");
    }
}

// The daemon ends a subscription with an error notification: items before it still arrive, then the stream ends, and
// nothing is unsubscribed.
TEST_F(Subscriptions, AnErrorNotificationEndsTheStream) {
    std::vector<std::string> after_end;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        co_await s.send(result_answer(*subscribe, "3"));
        co_await s.send(notification("3", "1"));
        co_await s.send(
            R"({"jsonrpc":"2.0","method":"x","params":{"subscription":3,"error":{"code":1,"message":"gone"}}})");
        co_await s.send(notification("3", "2"));
        while (auto message = co_await s.read()) {
            after_end.push_back(rulvo_test::method_of(*message));
            co_await s.send(result_answer(*message, "null"));
        }
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        {
            auto subscription =
                co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
            CO_ASSERT_TRUE(subscription);
            const auto subscription_items = co_await drain(*subscription);
            EXPECT_EQ(subscription_items, std::vector<std::string>{"1"});
        }
        EXPECT_TRUE(co_await connection.call("rulvo_status", std::nullopt));
    });
    EXPECT_EQ(after_end, std::vector<std::string>{"rulvo_status"});
}

// A notification of ours that does not read has no item text: the raw stream passes over it (the typed stream reports
// it) and goes on.
TEST_F(Subscriptions, ANotificationThatDoesNotReadIsPassedOver) {
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        co_await s.send(result_answer(*subscribe, "3"));
        co_await s.send(notification("3", "1"));
        co_await s.send(R"({"jsonrpc":"2.0","method":"x","params":{"subscription":3,"result":[1)");
        co_await s.send(notification("3", "2"));
        co_await s.send(
            R"({"jsonrpc":"2.0","method":"x","params":{"subscription":3,"error":{"code":1,"message":"gone"}}})");
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        auto subscription =
            co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
        CO_ASSERT_TRUE(subscription);
        const auto items = co_await drain(*subscription);
        EXPECT_EQ(items, (std::vector<std::string>{"1", "2"}));
        EXPECT_FALSE(connection.is_closed());
    });
}

TEST_F(Subscriptions, EveryStreamEndsWithTheConnection) {
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        static const std::string ids[] = {"1", "2"};
        for (const auto& id : ids) {
            const auto subscribe = co_await s.read();
            if (!subscribe) co_return;
            co_await s.send(result_answer(*subscribe, id));
        }
        co_await s.send(notification("1", R"("a")"));
        co_await s.send(notification("2", R"("b")"));
        s.drop();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        auto first = co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
        auto second = co_await connection.subscribe("rulvo_subscribe_logs", "[{}]", "rulvo_unsubscribe_logs");
        CO_ASSERT_TRUE(first && second);
        co_await connection.closed();
        const auto first_items = co_await drain(*first);
        EXPECT_EQ(first_items, std::vector<std::string>{R"("a")"});
        const auto second_items = co_await drain(*second);
        EXPECT_EQ(second_items, std::vector<std::string>{R"("b")"});
        // A subscription opened after the end fails like any call.
        const auto late =
            co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
        CO_ASSERT_TRUE(!late);
        EXPECT_EQ(late.error().kind(), ClientFailure::Kind::restart_needed);
    });
}

TEST_F(Subscriptions, AnAnswerThatIsNoIdIsRefused) {
    const std::vector<std::string> answers = {"null", R"({"id":1})", "-1", "1.5", "true", "[1]"};
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        for (const auto& answer : answers) {
            const auto subscribe = co_await s.read();
            if (!subscribe) co_return;
            co_await s.send(result_answer(*subscribe, answer));
        }
        // The same id twice: the second cannot be told apart, so it is refused too.
        for (int i = 0; i < 2; ++i) {
            const auto subscribe = co_await s.read();
            if (!subscribe) co_return;
            co_await s.send(result_answer(*subscribe, "5"));
        }
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        for (const auto& answer : answers) {
            const auto subscription = co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "u");
            CO_ASSERT_TRUE(!subscription);
            EXPECT_EQ(subscription.error().text(), "Invalid subscription ID") << answer;
        }
        const auto first = co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "u");
        EXPECT_TRUE(first);
        const auto second = co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "u");
        CO_ASSERT_TRUE(!second);
        EXPECT_EQ(second.error().kind(), ClientFailure::Kind::invalid_subscription_id);
    });
}

// A subscriber that lets more than the buffer's worth pile up gets what was buffered and then the end; the daemon is
// told to stop sending.
TEST_F(Subscriptions, ASubscriberThatFallsBehindLosesTheSubscription) {
    m_options.max_buffered_notifications = 4;
    std::vector<std::string> methods;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        co_await s.send(result_answer(*subscribe, "9"));
        for (int i = 0; i < 6; ++i) co_await s.send(notification("9", std::to_string(i)));
        while (auto message = co_await s.read()) {
            methods.push_back(rulvo_test::method_of(*message));
            co_await s.send(result_answer(*message, "null"));
        }
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        auto subscription =
            co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
        CO_ASSERT_TRUE(subscription);
        // Once this answer is in, all six notifications have been handled.
        EXPECT_TRUE(co_await connection.call("rulvo_status", std::nullopt));
        const auto subscription_items = co_await drain(*subscription);
        EXPECT_EQ(subscription_items, (std::vector<std::string>{"0", "1", "2", "3"}));
        // Requests leave in order: once this is answered, the daemon has had the unsubscribe request.
        EXPECT_TRUE(co_await connection.call("rulvo_status", std::nullopt));
    });
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "rulvo_unsubscribe_events"), 1);
    EXPECT_EQ(methods.size(), 3u);
}

// A subscribe request whose caller gave up is unsubscribed as soon as the daemon's answer arrives.
TEST_F(Subscriptions, AnAbandonedSubscribeIsUnsubscribed) {
    m_options.request_timeout = 20ms;
    std::vector<std::string> seen;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        const auto next = co_await s.read();
        if (!subscribe || !next) co_return;
        co_await s.send(result_answer(*subscribe, "11"));
        co_await s.send(result_answer(*next, "null"));
        while (auto message = co_await s.read()) seen.push_back(*message);
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        const auto subscription =
            co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "rulvo_unsubscribe_events");
        CO_ASSERT_TRUE(!subscription);
        EXPECT_EQ(subscription.error().kind(), ClientFailure::Kind::request_timeout);
        m_options.request_timeout = 2s;
        EXPECT_TRUE(co_await connection.call("rulvo_status", std::nullopt));
        for (int i = 0; i < 100 && seen.empty(); ++i) co_await rulvo_test::sleep_for(2ms);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], R"({"jsonrpc":"2.0","id":2,"method":"rulvo_unsubscribe_events","params":[11]})");
}

// A subscribe request the daemon never answers holds its place only for a while after it timed out, so it cannot use
// up the requests in flight for good.
TEST_F(Subscriptions, AnUnansweredSubscribeIsForgottenInTime) {
    m_options.request_timeout = 20ms;
    m_options.max_requests_in_flight = 1;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        while (auto message = co_await s.read()) co_await s.send(result_answer(*message, "true"));
    });
    run([&]() -> asio::awaitable<void> {
        const client::Client connection = co_await connect();
        const auto subscription = co_await connection.subscribe("rulvo_subscribe_events", std::nullopt, "u");
        CO_ASSERT_TRUE(!subscription);
        EXPECT_EQ(subscription.error().kind(), ClientFailure::Kind::request_timeout);
        bool answered = false;
        for (int i = 0; i < 200 && !answered; ++i) {
            answered = (co_await connection.call("rulvo_status", std::nullopt)).has_value();
            if (!answered) co_await rulvo_test::sleep_for(5ms);
        }
        EXPECT_TRUE(answered);
    });
}

}  // namespace
