// The daemon link's payloads, the mark and down rules, and finding the daemon executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "binary/rulvo_binary.hpp"
#include "client_env.hpp"
#include "daemon/marks.hpp"
#include "daemon/payloads.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/describe.hpp"

namespace {

namespace daemon = rulvo_desktop_lib::daemon;
namespace types = rulvo_rpc::types;
namespace json = rulvo_rpc::json;
using daemon::ConnectionState;
using daemon::SiteMark;
using types::SiteStatus;

// A fixed log line whose message contains a newline, so the last payload case checks that it is
// written escaped; the `*` assumes the timestamp parses.
types::LogLine sample_line() {
    types::LogLine line;
    line.at = *json::parse_timestamp("2024-05-01T10:00:00Z");
    line.level = types::LogLevel::Warn;
    line.source = "web";
    line.message = "two\nlines";
    return line;
}

// Each case writes one payload and compares the exact text: no spaces, keys in declaration order,
// and a missing error written as null rather than left out.
TEST(DaemonPayloads, WriteCompactlyWithTheirKeysInOrder) {
    struct Case {
        const char* name;
        std::string written;
        std::string expected;
    };
    // A default connection is connecting with no error, an event without data has no data key at
    // all, and an event is written as the event itself, type then data, with no wrapper object.
    const Case cases[] = {
        {"connected, error as null", json::to_json(daemon::DaemonConnection{ConnectionState::Connected, std::nullopt}),
         R"({"state":"connected","error":null})"},
        {"connecting", json::to_json(daemon::DaemonConnection{}), R"({"state":"connecting","error":null})"},
        {"down with its text",
         json::to_json(daemon::DaemonConnection{ConnectionState::Down, "The daemon connection closed"}),
         R"({"state":"down","error":"The daemon connection closed"})"},
        {"down with quotes escaped", json::to_json(daemon::DaemonConnection{ConnectionState::Down, "a \"b\"\n"}),
         R"({"state":"down","error":"a \"b\"\n"})"},
        {"an event without data", json::to_json(daemon::DaemonEvent{types::event::KeysChanged{}}),
         R"({"type":"keys_changed"})"},
        {"an event with data", json::to_json(daemon::DaemonEvent{types::event::SiteRemoved{"web"}}),
         R"({"type":"site_removed","data":{"id":"web"}})"},
        {"a followed line", json::to_json(daemon::FollowedLog{1, sample_line()}),
         R"({"follow":1,"line":{"at":"2024-05-01T10:00:00Z","level":"warn","source":"web","message":"two\nlines"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// describe returns the entry for the named type and also registers the types its fields name, as
// the lookups of ConnectionState and the RPC Event below show.
TEST(DaemonPayloads, DescribeThemselvesForTheBindings) {
    json::TypeRegistry registry;
    EXPECT_EQ(json::describe<daemon::DaemonConnection>(registry).path, "rulvo_desktop_lib::daemon::DaemonConnection");
    EXPECT_EQ(json::describe<daemon::DaemonEvent>(registry).path, "rulvo_desktop_lib::daemon::DaemonEvent");
    EXPECT_EQ(json::describe<daemon::FollowedLog>(registry).path, "rulvo_desktop_lib::daemon::FollowedLog");

    const auto* connection = registry.find("rulvo_desktop_lib::daemon::DaemonConnection");
    ASSERT_NE(connection, nullptr);
    // Doc strings are kept with their leading space.
    EXPECT_EQ(connection->doc,
              " Connection to the daemon changed. The UI shows the \"Daemon not running\" banner on `down`.");
    ASSERT_EQ(connection->fields.size(), 2U);
    EXPECT_EQ(connection->fields[0].key, "state");
    EXPECT_EQ(connection->fields[0].type, json::TypeRef::named("rulvo_desktop_lib::daemon::ConnectionState"));
    EXPECT_EQ(connection->fields[1].key, "error");
    // An optional string is described both as a nullable type and by the nullable marker.
    EXPECT_EQ(connection->fields[1].type, json::TypeRef::nullable(json::TypeRef::of(json::Primitive::string)));
    EXPECT_EQ(connection->fields[1].markers, std::vector{json::FieldMarker::nullable});

    const auto* state = registry.find("rulvo_desktop_lib::daemon::ConnectionState");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->doc, "");
    ASSERT_EQ(state->variants.size(), 3U);
    EXPECT_EQ(state->variants[0].name, "Connected");
    EXPECT_EQ(state->variants[1].name, "Connecting");
    EXPECT_EQ(state->variants[2].name, "Down");
    EXPECT_EQ(state->attributes.size(), 2U) << "snake_case both ways";

    const auto* event = registry.find("rulvo_desktop_lib::daemon::DaemonEvent");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->doc, " One push event from the daemon's `subscribe_events`.");
    ASSERT_EQ(event->fields.size(), 1U);
    // The single field has an empty key, so the event is written in place, which matches the
    // output of the payload test above.
    EXPECT_EQ(event->fields[0].key, "");
    EXPECT_EQ(event->fields[0].type, json::TypeRef::named("rulvo_rpc::types::Event"));
    EXPECT_NE(registry.find("rulvo_rpc::types::Event"), nullptr);

    const auto* followed = registry.find("rulvo_desktop_lib::daemon::FollowedLog");
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->doc, " One line from a `logs_follow` subscription.");
    ASSERT_EQ(followed->fields.size(), 2U);
    EXPECT_EQ(followed->fields[0].type, json::TypeRef::of(json::Primitive::u32));
    EXPECT_EQ(followed->fields[1].type, json::TypeRef::named("rulvo_rpc::types::LogLine"));
}

// Only AppNotRunning and Failed count as down, and only for an enabled site; RateLimited needs
// attention but is never down, and Starting shows idle, as Stopped does.
TEST(SiteRules, MarkFollowsTheStatusAndDownNeedsTheSiteSwitchedOn) {
    struct Case {
        SiteStatus status;
        SiteMark mark;
        bool down_when_enabled;
    };
    const Case cases[] = {
        {SiteStatus::Starting, SiteMark::idle, false},
        {SiteStatus::Running, SiteMark::running, false},
        {SiteStatus::Stopped, SiteMark::idle, false},
        {SiteStatus::AppNotRunning, SiteMark::needs_attention, true},
        {SiteStatus::Failed, SiteMark::needs_attention, true},
        {SiteStatus::RateLimited, SiteMark::needs_attention, false},
    };
    for (const auto& c : cases) {
        // The wire name of the status labels each failure message.
        const auto name = json::wire_string(c.status);
        EXPECT_EQ(daemon::site_mark(c.status), c.mark) << name;
        types::Site site;
        site.status = c.status;
        site.enabled = true;
        EXPECT_EQ(daemon::is_down(site), c.down_when_enabled) << name;
        site.enabled = false;
        // A switched-off site is never down, whatever its status.
        EXPECT_FALSE(daemon::is_down(site)) << name << " switched off";
    }
}

// Each test gets a fresh temporary folder; the application path itself is never created, and only
// its folder is used to look for the sibling named rulvo.
class DaemonExecutable : public ::testing::Test {
protected:
    std::filesystem::path app() const { return m_dir.path() / "rulvo-desktop"; }
    std::filesystem::path beside() const { return m_dir.path() / "rulvo"; }
    // Writes a one-line script so that the path is a regular file; the temporary stream closes at
    // the end of the statement.
    static void touch(const std::filesystem::path& path) { std::ofstream(path) << "#!/bin/sh\n"; }

    // Every miss must give the same error: the NotFound code, the fixed message, a hint that
    // mentions rulvo-bundle, and no account.
    static void expect_not_found(const std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError>& found) {
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().code, rulvo_rpc::error::ErrorCode::NotFound);
        EXPECT_EQ(found.error().message, "The bundled rulvo binary was not found");
        ASSERT_TRUE(found.error().hint.has_value());
        EXPECT_NE(found.error().hint->find("rulvo-bundle"), std::string::npos);
        EXPECT_FALSE(found.error().account.has_value());
    }

    rulvo_test::TempDir m_dir;
};

TEST_F(DaemonExecutable, IsTheRegularFileBesideTheApplication) {
    expect_not_found(rulvo_desktop_lib::binary::rulvo_binary_beside(app()));
    // Nothing is cached: a file put in place later is found by the next call.
    touch(beside());
    EXPECT_EQ(rulvo_desktop_lib::binary::rulvo_binary_beside(app()), beside());
    // A second call gives the same path.
    EXPECT_EQ(rulvo_desktop_lib::binary::rulvo_binary_beside(app()), beside());
}

TEST_F(DaemonExecutable, RefusesAFolderAndADanglingLinkButTakesALinkToAFileAsItself) {
    std::filesystem::create_directory(beside());
    expect_not_found(rulvo_desktop_lib::binary::rulvo_binary_beside(app()));
    // Removed so that the symlink can take the same name.
    std::filesystem::remove(beside());

    // The link target does not exist yet, so the link dangles.
    std::filesystem::create_symlink(m_dir.path() / "elsewhere", beside());
    expect_not_found(rulvo_desktop_lib::binary::rulvo_binary_beside(app()));

    touch(m_dir.path() / "elsewhere");
    // The path of the link itself is returned, not the path of the file it points to.
    EXPECT_EQ(rulvo_desktop_lib::binary::rulvo_binary_beside(app()), beside());
}

TEST_F(DaemonExecutable, NeedsAFolderAroundTheExecutable) {
    // A bare file name has no folder part, and for it the lookup reports not found.
    expect_not_found(rulvo_desktop_lib::binary::rulvo_binary_beside("rulvo-desktop"));
}

}  // namespace
