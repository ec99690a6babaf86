// The JSON-RPC envelope as the daemon answers it: standard codes for protocol faults, and no fault takes it down.

#include "daemon_harness.hpp"

namespace rulvo_standin::testing {
namespace {

// One message to send: its raw text, the JSON-RPC error code expected back, and whether the daemon
// can read an id from it, in which case the answer must carry that id.
struct EnvelopeCase {
    std::string text;
    int code;
    bool answered_by_id;
};

TEST(Protocol, FaultsGetTheStandardCodes) {
    TempHome home;
    Harness daemon(home.path(), false);
    const auto desktop = daemon.connect();
    // Codes follow JSON-RPC: -32601 for an unknown method, -32602 for bad parameters, -32600 for
    // an invalid request and -32700 for text that cannot be parsed. The cases with no usable id
    // include an object id, a batch array, a bare string, truncated text and 100,000 unclosed
    // brackets.
    const std::vector<EnvelopeCase> cases{
        {R"({"jsonrpc":"2.0","id":1,"method":"rulvo_nope"})", -32601, true},
        {R"({"jsonrpc":"2.0","id":2,"method":"test_calls"})", -32601, true},  // test control is off
        {R"({"jsonrpc":"2.0","id":3,"method":"rulvo_site","params":{"id":"x"}})", -32602, true},
        {R"({"jsonrpc":"2.0","id":4,"method":"rulvo_site","params":[]})", -32602, true},
        {R"({"jsonrpc":"2.0","id":5,"method":"rulvo_site","params":[1]})", -32602, true},
        {R"({"jsonrpc":"2.0","id":6,"method":"rulvo_status","params":[1]})", -32602, true},
        {R"({"jsonrpc":"2.0","id":7,"method":"rulvo_site_create","params":[{"kind":"boat","target":"1"}]})", -32602,
         true},
        {R"({"jsonrpc":"2.0","id":8,"method":"rulvo_logs","params":[{"tail":-1}]})", -32602, true},
        {R"({"jsonrpc":"2.0","id":9,"method":"rulvo_skill_install","params":["Codex"]})", -32602, true},
        {R"({"jsonrpc":"1.0","id":10,"method":"rulvo_status"})", -32600, true},
        {R"({"jsonrpc":"2.0","id":11,"method":7})", -32600, true},
        {R"({"jsonrpc":"2.0","id":12,"method":"rulvo_status","params":"x"})", -32600, true},
        {R"({"jsonrpc":"2.0","id":{},"method":"rulvo_status"})", -32600, false},
        {R"([{"jsonrpc":"2.0","id":1,"method":"rulvo_status"}])", -32600, false},
        {R"("just a string")", -32600, false},
        {R"({"jsonrpc":"2.0","id":1,"method":)", -32700, false},
        {std::string(100'000, '['), -32700, false},
        {"\xff\xfe", -32700, false},
    };
    for (const auto& c : cases) {
        // For cases with a readable id, the test parses its own text to give raw the id the answer
        // should echo. The other cases cannot supply one, so raw is called without it.
        auto answer = c.answered_by_id ? daemon.raw(desktop, c.text, boost::json::parse(c.text).as_object()["id"])
                                       : daemon.raw(desktop, c.text);
        // ASSERT ends the whole test at the first case with no error member, because the lines
        // below index into it.
        ASSERT_TRUE(answer.contains("error")) << c.text.substr(0, 80);
        auto& error = answer["error"].as_object();
        EXPECT_EQ(error["code"], c.code) << c.text.substr(0, 80);
        // Bad parameters come with the daemon's words as a `usage` error a client can show; other faults carry none.
        if (c.code == -32602) {
            // The data member must hold exactly these two keys, and its message is copied from the
            // error's own message.
            EXPECT_EQ(error["data"], (boost::json::object{{"code", "usage"}, {"message", error["message"]}}))
                << c.text.substr(0, 80);
        } else {
            EXPECT_FALSE(error.contains("data")) << c.text.substr(0, 80);
        }
        if (!c.answered_by_id) {
            // When no id could be read, the answer's id must be null.
            EXPECT_TRUE(answer["id"].is_null()) << c.text.substr(0, 80);
        }
    }
    // Still serving after all that.
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), boost::json::array{});
}

// A failure inside a well-formed call uses -32000. Its data holds the daemon's error record, and
// that record's message is repeated as the error message.
TEST(Protocol, DomainFailureCarriesTheErrorRecordAsData) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    auto answer = daemon.call(desktop, "rulvo_site_start", params({"ghost.local"}));
    auto& error = answer["error"].as_object();
    EXPECT_EQ(error["code"], -32000);
    EXPECT_EQ(error["data"], (boost::json::object{{"code", "not_found"}, {"message", "No site named ghost.local"}}));
    EXPECT_EQ(error["message"], "No site named ghost.local");
}

TEST(Protocol, NotificationsGetNoAnswerAndIdsComeBackAsSent) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    // These go straight to the daemon rather than through raw, since no answer is awaited. Not
    // even the unknown method draws an error.
    daemon.daemon->received(desktop, R"({"jsonrpc":"2.0","method":"rulvo_status"})");
    daemon.daemon->received(desktop, R"({"jsonrpc":"2.0","method":"rulvo_nope"})");
    EXPECT_TRUE(daemon.transport.sent[desktop].empty());

    auto answer = daemon.raw(desktop, R"({"jsonrpc":"2.0","id":"text-id","method":"rulvo_sites"})", "text-id");
    EXPECT_EQ(answer["id"], "text-id");
}

TEST(Protocol, BinaryMessagesAreRefusedWithoutClosing) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    // A binary frame gets one invalid-request answer, and the connection stays open, since nothing
    // appears in dropped.
    daemon.daemon->received_binary(desktop);
    ASSERT_EQ(daemon.transport.sent[desktop].size(), 1u);
    EXPECT_EQ(boost::json::parse(daemon.transport.sent[desktop][0]).at("error").at("code"), -32600);
    EXPECT_TRUE(daemon.transport.dropped.empty());
}

TEST(Protocol, SubscriptionsEndWithUnsubscribeOrTheConnection) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    const auto other = daemon.connect();
    auto id = daemon.result(desktop, "rulvo_subscribe_events");
    daemon.result(other, "rulvo_subscribe_events");
    // Only the owner may end a subscription.
    EXPECT_EQ(daemon.result(other, "rulvo_unsubscribe_events", params({id})), false);
    EXPECT_EQ(daemon.result(desktop, "rulvo_unsubscribe_events", params({id})), true);
    EXPECT_EQ(daemon.result(desktop, "rulvo_unsubscribe_events", params({id})), false);

    daemon.result(other, "rulvo_settings_set",
                  params({boost::json::object{{"notify_on_down", false}, {"use_system_cloudflared", false}}}));
    // With desktop unsubscribed, the settings change made by other reaches only other.
    EXPECT_TRUE(daemon.items(desktop).empty());
    EXPECT_FALSE(daemon.events_of(other, "settings_changed").empty());

    // Disconnecting ends other's subscription, so the CA change made next is not queued for it.
    daemon.daemon->disconnected(other);
    daemon.result(desktop, "rulvo_local_ca_trust");
    EXPECT_TRUE(daemon.items(other).empty());
}

}  // namespace
}  // namespace rulvo_standin::testing
