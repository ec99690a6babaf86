/*
 * Tests log queries, log following and the escaping of the daemon's log file. The fixture creates
 * "web.local" on port 3000 and moves the fake clock on by `Harness::delay`, which adds its warning
 * that nothing answers, then creates "api.local" without moving the clock, so that site has only
 * its starting line. The expected counts rest on that order. Entries returned by `rulvo_logs` keep
 * texts as given, while the file escapes them so each entry is one line.
 */
#include "daemon_harness.hpp"

#include <algorithm>
#include <fstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::array;
using boost::json::object;

// Extracts the message of each log line, in order.
std::vector<std::string> messages(const boost::json::value& lines) {
    std::vector<std::string> out;
    for (auto& line : lines.as_array()) out.emplace_back(line.as_object().at("message").as_string());
    return out;
}

class Logs : public ::testing::Test {
protected:
    TempHome home;
    Harness daemon{home.path()};
    ConnectionId desktop = daemon.connect();

    void SetUp() override {
        // web.local: "starting, ..." (info) then "Nothing answers ..." (warn); api.local: "starting, ..." (info).
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "web"}, {"target", "3000"}}}));
        // Without this step "web.local" would have only its starting line and the warn-level
        // counts would be zero.
        daemon.transport.advance(Harness::delay);
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "api"}, {"target", "3001"}}}));
    }
};

TEST_F(Logs, QueriesFilterBySourceLevelTextAndTail) {
    struct Case {
        object query;
        std::size_t count;
    };
    // Sources match exactly, `level` narrows to one level, `contains` ignores case ("NOTHING
    // ANSWERS" finds "Nothing answers"), a tail of 0 gives nothing and an unknown source gives an
    // empty list.
    const std::vector<Case> cases{
        {{{"source", "web.local"}}, 2},
        {{{"source", "web.local"}, {"level", "warn"}}, 1},
        {{{"contains", "NOTHING ANSWERS"}}, 1},
        {{{"source", "api.local"}, {"tail", 0}}, 0},
        {{{"source", "nobody"}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daemon.result(desktop, "rulvo_logs", params({c.query})).as_array().size(), c.count)
            << boost::json::serialize(c.query);
    auto tail = daemon.result(desktop, "rulvo_logs", params({object{{"tail", 2}}}));
    auto all = messages(daemon.result(desktop, "rulvo_logs", params({object{}})));
    ASSERT_GE(all.size(), 2u);
    // A tail of 2 gives the last two lines of the full listing, in the same order.
    EXPECT_EQ(messages(tail), std::vector<std::string>(all.end() - 2, all.end()));
}

TEST_F(Logs, FollowingGivesTheTailThenLiveLines) {
    // Following with tail 1 first delivers the last matching line, the warning about port 3000.
    daemon.result(desktop, "rulvo_subscribe_logs", params({object{{"source", "web.local"}, {"tail", 1}}}));
    auto tail = daemon.items(desktop, "rulvo_subscribe_logs");
    EXPECT_EQ(messages(array(tail.begin(), tail.end())),
              std::vector<std::string>{"Nothing answers on http://127.0.0.1:3000: Connection refused"});

    daemon.result(desktop, "rulvo_site_stop", params({"api.local"}));  // another source: not followed
    daemon.result(desktop, "rulvo_site_stop", params({"web.local"}));
    auto live = daemon.items(desktop, "rulvo_subscribe_logs");
    // Stopping "api.local" delivers nothing to this follower; stopping "web.local" delivers only
    // "stopped".
    EXPECT_EQ(messages(array(live.begin(), live.end())), std::vector<std::string>{"stopped"});
}

TEST_F(Logs, FollowingWithoutTailGivesOnlyNewLines) {
    daemon.result(desktop, "rulvo_subscribe_logs", params({object{}}));
    // Without a tail, no earlier line is replayed.
    EXPECT_TRUE(daemon.items(desktop, "rulvo_subscribe_logs").empty());
}

TEST_F(Logs, TheFileHasOneLinePerEntryWhateverTheNamesHold) {
    // Mimics the file's own line format, so an unescaped newline in a name would forge a separate
    // entry.
    const std::string forged = "2026-01-01T00:00:00.000Z info  daemon: forged";
    // The length-taking constructor keeps the embedded NUL that a plain literal would end at.
    const std::vector<std::string> names{"evil\n" + forged, std::string("nul\0byte", 8), "cr\r" + forged,
                                         "esc\x1b[2Jtab\tdel\x7f", "nel\xc2\x85" + forged};
    for (const auto& name : names)
        daemon.result(desktop, "rulvo_key_add",
                      params({object{{"name", name}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}));

    // Binary mode reads the bytes as written.
    std::ifstream in(home.path() / "logs" / "daemon.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto entries = daemon.result(desktop, "rulvo_logs", params({object{}})).as_array().size();
    // One newline per entry shows that the newlines in the names were escaped.
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(text, '\n')), entries);
    for (char control : {'\0', '\r', '\x1b', '\x7f'})
        EXPECT_EQ(text.find(control), std::string::npos) << static_cast<int>(control);
    EXPECT_EQ(text.find("\xc2\x85"), std::string::npos);
    EXPECT_NE(text.find(R"(Added the key evil\n2026-01-01)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(Added the key nul\u0000byte)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(Added the key nel\u00852026-01-01)"), std::string::npos) << text;
    // Only the file is escaped; the entries themselves keep the names as given.
    const auto lines = daemon.result(desktop, "rulvo_logs", params({object{{"contains", "evil"}}}));
    ASSERT_EQ(lines.as_array().size(), 1u);
    // The entry keeps the raw newline and ends with the kind of client that added the key.
    EXPECT_EQ(lines.as_array()[0].at("message").as_string(), "Added the key evil\n" + forged + " (desktop)");
}

}  // namespace
}  // namespace rulvo_standin::testing
