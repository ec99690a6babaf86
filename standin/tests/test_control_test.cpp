/*
 * Drives the daemon's test-only control methods through a harness that feeds it JSON-RPC text and
 * records every message sent per connection and every dropped connection, with a clock the test
 * advances by hand. Each test gets a fresh temporary home, a daemon rooted there and one desktop
 * connection, built in that order because fields initialize in declaration order. Assertions read
 * both method results and the raw transport record.
 */
#include "daemon_harness.hpp"

namespace rulvo_standin::testing {
namespace {

using boost::json::array;
using boost::json::object;

class TestControl : public ::testing::Test {
protected:
    TempHome home;
    Harness daemon{home.path()};
    ConnectionId desktop = daemon.connect();
};

TEST_F(TestControl, FailNextFailsExactlyOnce) {
    // Queues this error for the next rulvo_sites call only; the call after it returns the normal
    // empty list.
    const object error{{"code", "rate_limited"}, {"message", "Slow down"}, {"hint", "wait"}};
    EXPECT_TRUE(daemon.result(desktop, "test_fail_next", params({"rulvo_sites", error})).is_null());
    EXPECT_EQ(daemon.failure(desktop, "rulvo_sites"), error);
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), array{});
    // An unrecognized error code makes the control call itself fail with -32602, the JSON-RPC
    // invalid-params code.
    EXPECT_EQ(daemon.call(desktop, "test_fail_next", params({"rulvo_sites", object{{"code", "nope"}}}))["error"]
                  .as_object()["code"],
              -32602);
}

TEST_F(TestControl, DelayHoldsAnswersUntilTimePasses) {
    daemon.result(desktop, "test_delay", params({"rulvo_status", 500}));
    const auto before = daemon.transport.sent[desktop].size();
    daemon.daemon->received(desktop, R"({"jsonrpc":"2.0","id":"late","method":"rulvo_status"})");
    daemon.daemon->received(desktop, R"({"jsonrpc":"2.0","id":"now","method":"rulvo_sites"})");
    // Only the rulvo_sites reply has gone out; the delayed status reply is held back.
    ASSERT_EQ(daemon.transport.sent[desktop].size(), before + 1);
    EXPECT_EQ(boost::json::parse(daemon.transport.sent[desktop].back()).at("id"), "now");
    // At 499 ms of the 500 ms delay nothing more is sent; the last millisecond releases the reply.
    daemon.transport.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(daemon.transport.sent[desktop].size(), before + 1);
    daemon.transport.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(boost::json::parse(daemon.transport.sent[desktop].back()).at("id"), "late");

    // Once the delay is set back to zero, rulvo_status answers within the same call again.
    daemon.result(desktop, "test_delay", params({nullptr, 0}));
    daemon.result(desktop, "test_delay", params({"rulvo_status", 0}));
    EXPECT_TRUE(daemon.call(desktop, "rulvo_status").contains("result"));
}

TEST_F(TestControl, PushedEventsAndRawTextReachTheClientsAsGiven) {
    const auto other = daemon.connect();
    daemon.result(other, "rulvo_subscribe_events");
    // The second event has an unfamiliar type, yet it reaches the subscribed connection unchanged.
    const array events{object{{"type", "online"}, {"data", object{{"online", false}}}},
                       object{{"type", "from_the_future"}}};
    daemon.result(desktop, "test_push_event", params({events}));
    EXPECT_EQ(daemon.items(other), (std::vector<boost::json::value>{events[0], events[1]}));

    // Raw text is sent verbatim even though it is not valid JSON.
    daemon.result(desktop, "test_send_raw", params({"{not json"}));
    EXPECT_EQ(daemon.transport.sent[other].back(), "{not json");
}

TEST_F(TestControl, CallLogKeepsOrderCallerAndMaskedTokens) {
    const auto cli = daemon.connect(rulvo_rpc::types::ClientKind::Cli);
    daemon.call(desktop, "rulvo_sites");
    daemon.call(cli, "rulvo_key_add", params({object{{"name", "k"}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}));
    daemon.call(desktop, "rulvo_nope");
    // Name and token are both redacted and the unknown rulvo_nope call is absent, so the log holds
    // two entries in call order with each caller's kind.
    const array expected{
        object{{"method", "rulvo_sites"}, {"params", array{}}, {"client", object{{"kind", "desktop"}}}},
        object{{"method", "rulvo_key_add"},
               {"params", array{object{{"name", "<redacted>"}, {"token", "<redacted>"}}}},
               {"client", object{{"kind", "cli"}}}},
    };
    EXPECT_EQ(daemon.result(desktop, "test_calls"), expected);
}

TEST_F(TestControl, DropCutsTheOtherConnectionsOfAKind) {
    const auto cli = daemon.connect(rulvo_rpc::types::ClientKind::Cli);
    const auto other_desktop = daemon.connect();
    // Dropping the cli kind cuts the one cli connection and returns that count.
    EXPECT_EQ(daemon.result(desktop, "test_drop", params({"cli"})), 1);
    EXPECT_EQ(daemon.transport.dropped, std::vector<ConnectionId>{cli});
    // A null kind drops every connection but the caller; cli is listed a second time, and the
    // count 2 covers it and the other desktop.
    EXPECT_EQ(daemon.result(desktop, "test_drop", params({nullptr})), 2);
    EXPECT_EQ(daemon.transport.dropped, (std::vector<ConnectionId>{cli, cli, other_desktop}));
}

TEST_F(TestControl, SeedReplacesStateAsGiven) {
    const object site{{"id", "seeded.local"},
                      {"kind", "local"},
                      {"urls", array{"https://seeded.local"}},
                      {"target", "http://127.0.0.1:1"},
                      {"status", "rate_limited"},
                      {"enabled", true},
                      {"auto_start", false},
                      {"started_by", object{{"kind", "cli"}}},
                      {"requests", 7}};
    daemon.result(desktop, "test_seed",
                  params({object{{"sites", array{site}},
                                 {"keys", array{object{{"name", "k"}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}}}}));
    // The seeded site comes back exactly as given, including its status and request count.
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), array{site});
    EXPECT_EQ(daemon.result(desktop, "rulvo_keys").as_array().size(), 1u);
    // A site with only an id is refused with -32602.
    EXPECT_EQ(daemon.call(desktop, "test_seed", params({object{{"sites", array{object{{"id", "x"}}}}}}))["error"]
                  .as_object()["code"],
              -32602);
}

}  // namespace
}  // namespace rulvo_standin::testing
