// Every method of the real daemon through the client library, with the events each change sends.

#include "client_fixture.hpp"

#include "rulvo_rpc/client/start.hpp"

#include <gmock/gmock.h>
#include <boost/asio/ip/tcp.hpp>

#include <fstream>

namespace rulvo_standin::testing {
namespace {

using ::testing::HasSubstr;
namespace event = types::event;

// A loopback port something listens on, for as long as the acceptor lives.
struct Listener {
    // Port 0 lets the system pick a free loopback port; the acceptor constructor also starts
    // listening, so probes to it succeed.
    explicit Listener(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    asio::ip::tcp::acceptor acceptor;
};

// A loopback port nothing listens on.
std::uint16_t closed_port(asio::io_context& io) {
    // The listener closes on return, leaving a port that was just free and has nothing listening
    // on it.
    Listener listener(io);
    return listener.port();
}

// RealDaemon starts the daemon in SetUp, so each test here begins with an empty home and a running
// daemon.
class ClientFlow : public RealDaemon {};

TEST_F(ClientFlow, SitesWithTheirEvents) {
    Listener app(io);
    const auto dead = closed_port(io);
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        // Subscribing before the first change is what lets the test see every event the later
        // calls cause.
        auto events = co_await Api::subscribe_events(*desktop);
        CO_ASSERT_TRUE(events);

        auto empty = co_await Api::sites(*desktop);
        CO_ASSERT_TRUE(empty && empty->empty());

        // A local site with a bare port as target; auto_start makes creation answer with Starting
        // at once.
        types::CreateSite request{
            .kind = types::SiteKind::Local, .name = "web", .target = std::to_string(app.port()), .auto_start = true};
        auto created = co_await Api::site_create(*desktop, request);
        CO_ASSERT_TRUE(created);
        // The id is the name with .local added.
        EXPECT_EQ(created->id, "web.local");
        EXPECT_EQ(created->status, types::SiteStatus::Starting);
        // The same request again is refused, since a site with that id already exists.
        EXPECT_EQ(failure_code(co_await Api::site_create(*desktop, request)), ErrorCode::AlreadyExists);

        // The app listener accepts the probe, so the Starting event is followed by Running.
        auto starting = co_await next_of<event::SiteChanged>(*events);
        CO_ASSERT_TRUE(starting);
        EXPECT_EQ(starting->data.status, types::SiteStatus::Starting);
        auto running = co_await next_of<event::SiteChanged>(*events);
        CO_ASSERT_TRUE(running);
        EXPECT_EQ(running->data.status, types::SiteStatus::Running);

        const std::string web = "web.local";
        auto one = co_await Api::site(*desktop, web);
        CO_ASSERT_TRUE(one);
        EXPECT_EQ(one->status, types::SiteStatus::Running);
        const std::string ghost = "ghost.local";
        // An unknown id fails with NotFound, as it does for start, stop and update further down.
        EXPECT_EQ(failure_code(co_await Api::site(*desktop, ghost)), ErrorCode::NotFound);

        // Moved to a port where nothing listens: it restarts and finds no app.
        const types::UpdateSite to_dead_port{.target = std::to_string(dead), .auto_start = std::nullopt};
        auto updated = co_await Api::site_update(*desktop, web, to_dead_port);
        CO_ASSERT_TRUE(updated);
        EXPECT_EQ(updated->target, "http://127.0.0.1:" + std::to_string(dead));
        // Changing the target restarts the site: the first event is left unchecked, and the second
        // carries the failed probe as OriginUnreachable.
        auto restarted = co_await next_of<event::SiteChanged>(*events);
        auto not_running = co_await next_of<event::SiteChanged>(*events);
        CO_ASSERT_TRUE(restarted && not_running);
        EXPECT_EQ(not_running->data.status, types::SiteStatus::AppNotRunning);
        CO_ASSERT_TRUE(not_running->data.problem);
        EXPECT_EQ(not_running->data.problem->code, ErrorCode::OriginUnreachable);

        // Stopping answers with Stopped and also sends a matching event.
        auto stopped = co_await Api::site_stop(*desktop, web);
        CO_ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->status, types::SiteStatus::Stopped);
        auto stop_event = co_await next_of<event::SiteChanged>(*events);
        CO_ASSERT_TRUE(stop_event);
        EXPECT_EQ(stop_event->data.status, types::SiteStatus::Stopped);

        auto again = co_await Api::site_start(*desktop, web);
        CO_ASSERT_TRUE(again);
        // Starting after a stop goes back through Starting.
        EXPECT_EQ(again->status, types::SiteStatus::Starting);
        EXPECT_EQ(failure_code(co_await Api::site_start(*desktop, ghost)), ErrorCode::NotFound);
        EXPECT_EQ(failure_code(co_await Api::site_stop(*desktop, ghost)), ErrorCode::NotFound);
        EXPECT_EQ(failure_code(co_await Api::site_update(*desktop, ghost, to_dead_port)), ErrorCode::NotFound);

        // Removal sends SiteRemoved with the id, and a second removal finds nothing.
        CO_ASSERT_TRUE(co_await Api::site_remove(*desktop, web));
        auto removed = co_await next_of<event::SiteRemoved>(*events);
        CO_ASSERT_TRUE(removed);
        EXPECT_EQ(removed->id, "web.local");
        EXPECT_EQ(failure_code(co_await Api::site_remove(*desktop, web)), ErrorCode::NotFound);

        const std::string app_target = "127.0.0.1:" + std::to_string(app.port());
        // test_target probes without creating a site: the listener's port is reachable, the closed
        // port is not, and in both cases the call itself succeeds.
        auto reachable = co_await Api::test_target(*desktop, app_target);
        CO_ASSERT_TRUE(reachable);
        EXPECT_TRUE(reachable->reachable);
        const std::string dead_target = std::to_string(dead);
        auto unreachable = co_await Api::test_target(*desktop, dead_target);
        CO_ASSERT_TRUE(unreachable);
        EXPECT_FALSE(unreachable->reachable);
        const std::string nonsense = "nonsense target";
        // Text in no target form, here one with a space, fails as a Usage error rather than as
        // unreachable.
        EXPECT_EQ(failure_code(co_await Api::test_target(*desktop, nonsense)), ErrorCode::Usage);

        // The app listener is still open, so its port must be among those the daemon reads from
        // the system.
        auto ports = co_await Api::ports_listening(*desktop);
        CO_ASSERT_TRUE(ports);
        EXPECT_TRUE(std::ranges::any_of(*ports, [&](const types::ListeningPort& p) { return p.port == app.port(); }));
    }());
}

TEST_F(ClientFlow, KeysAndDomainsWithTheirEvents) {
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        auto events = co_await Api::subscribe_events(*desktop);
        CO_ASSERT_TRUE(events);
        // The text after '@' lists two zones, which key_verify reports.
        const types::SecretText token("abcdefghijklmnopqrstuvwx@example.com,shop.dev");

        auto check = co_await Api::key_verify(*desktop, token);
        CO_ASSERT_TRUE(check);
        EXPECT_EQ(check->zones.size(), 2u);
        // The word revoked in the token makes verification fail with TokenRevoked.
        const types::SecretText revoked = types::SecretText("revoked-abcdefghijklmnop");
        EXPECT_EQ(failure_code(co_await Api::key_verify(*desktop, revoked)), ErrorCode::TokenRevoked);

        const types::AddKey work_key{.name = "work", .token = token};
        // A token with every permission gives a Connected key and a KeysChanged event; adding the
        // same name again is refused.
        auto added = co_await Api::key_add(*desktop, work_key);
        CO_ASSERT_TRUE(added);
        EXPECT_EQ(added->health, types::AccountHealth::Connected);
        CO_ASSERT_TRUE(co_await next_of<event::KeysChanged>(*events));
        EXPECT_EQ(failure_code(co_await Api::key_add(*desktop, work_key)), ErrorCode::AlreadyExists);

        // Replacing under the same name with a noscope token turns the key's health to NeedsScope;
        // replacing a name that was never added fails.
        const types::AddKey limited_key{.name = "work", .token = types::SecretText("noscope-abcdefghijklmnopq")};
        auto replaced = co_await Api::key_replace(*desktop, limited_key);
        CO_ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->health, types::AccountHealth::NeedsScope);
        CO_ASSERT_TRUE(co_await next_of<event::KeysChanged>(*events));
        const types::AddKey ghost_key{.name = "ghost", .token = token};
        EXPECT_EQ(failure_code(co_await Api::key_replace(*desktop, ghost_key)), ErrorCode::NotFound);

        const types::RenameKey work_to_home{.from = "work", .to = "home"};
        // After the rename the old name is gone, so renaming from work again fails with NotFound.
        auto renamed = co_await Api::key_rename(*desktop, work_to_home);
        CO_ASSERT_TRUE(renamed);
        EXPECT_EQ(renamed->name, "home");
        CO_ASSERT_TRUE(co_await next_of<event::KeysChanged>(*events));
        const types::RenameKey ghost_rename{.from = "work", .to = "x"};
        EXPECT_EQ(failure_code(co_await Api::key_rename(*desktop, ghost_rename)), ErrorCode::NotFound);

        // Domains are listed per key, so the one remaining key gives one entry.
        auto keys = co_await Api::keys(*desktop);
        CO_ASSERT_TRUE(keys && keys->size() == 1);
        auto domains = co_await Api::domains(*desktop);
        CO_ASSERT_TRUE(domains && domains->size() == 1);
        EXPECT_EQ(domains->front().key, "home");
        EXPECT_EQ(domains->front().zones.size(), 1u);  // the replaced token reaches example.com only

        const std::string home_key = "home";
        // Removal sends KeysChanged, and removing the same name again fails.
        CO_ASSERT_TRUE(co_await Api::key_remove(*desktop, home_key));
        CO_ASSERT_TRUE(co_await next_of<event::KeysChanged>(*events));
        EXPECT_EQ(failure_code(co_await Api::key_remove(*desktop, home_key)), ErrorCode::NotFound);
    }());
}

TEST_F(ClientFlow, SettingsCloudflaredLocalCaSkillsStatusDoctorSignupLogs) {
    // A file that exists under the home, for cloudflared_use to accept below.
    const auto chosen = home.path() / "my-cloudflared";
    std::ofstream(chosen) << "x";
    // A .cursor folder under agents is what the Cursor skill install below writes into.
    std::filesystem::create_directories(home.path() / "agents" / ".cursor");
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        auto events = co_await Api::subscribe_events(*desktop);
        CO_ASSERT_TRUE(events);

        auto settings = co_await Api::settings_get(*desktop);
        CO_ASSERT_TRUE(settings);
        // Only one field changes; the stored settings and the event must both equal what was sent.
        settings->notify_on_down = false;
        auto stored = co_await Api::settings_set(*desktop, *settings);
        CO_ASSERT_TRUE(stored && *stored == *settings);
        auto settings_event = co_await next_of<event::SettingsChanged>(*events);
        CO_ASSERT_TRUE(settings_event && settings_event->data == *settings);

        auto info = co_await Api::cloudflared_info(*desktop);
        CO_ASSERT_TRUE(info);
        // A fresh home has no cloudflared; installing sends download progress before the change
        // event and makes the source Managed.
        EXPECT_EQ(info->source, types::CloudflaredSource::Missing);
        auto installed = co_await Api::cloudflared_install(*desktop);
        CO_ASSERT_TRUE(installed);
        EXPECT_EQ(installed->source, types::CloudflaredSource::Managed);
        auto progress = co_await next_of<event::DownloadProgress>(*events);
        CO_ASSERT_TRUE(progress);
        CO_ASSERT_TRUE(co_await next_of<event::CloudflaredChanged>(*events));
        // A path that exists is accepted, one that does not fails with NotFound, and passing no
        // path returns to the managed copy.
        auto used = co_await Api::cloudflared_use(*desktop, chosen);
        CO_ASSERT_TRUE(used && used->path == chosen);
        const std::optional<std::filesystem::path> missing_path = home.path() / "none";
        EXPECT_EQ(failure_code(co_await Api::cloudflared_use(*desktop, missing_path)), ErrorCode::NotFound);
        const std::optional<std::filesystem::path> no_path = std::nullopt;
        auto managed = co_await Api::cloudflared_use(*desktop, no_path);
        CO_ASSERT_TRUE(managed);
        EXPECT_EQ(managed->source, types::CloudflaredSource::Managed);

        // The local authority starts not created; trusting it sets trusted and sends
        // LocalCaChanged, and removing it leaves it not created.
        auto ca = co_await Api::local_ca(*desktop);
        CO_ASSERT_TRUE(ca && !ca->created);
        auto trusted = co_await Api::local_ca_trust(*desktop);
        CO_ASSERT_TRUE(trusted && trusted->trusted);
        auto ca_event = co_await next_of<event::LocalCaChanged>(*events);
        CO_ASSERT_TRUE(ca_event && ca_event->data.trusted);
        auto removed = co_await Api::local_ca_remove(*desktop);
        CO_ASSERT_TRUE(removed && !removed->created);

        auto skills = co_await Api::skills(*desktop);
        // Four skill targets are listed, and the third is expected to be detected but not
        // installed.
        CO_ASSERT_TRUE(skills && skills->size() == 4);
        EXPECT_EQ((*skills)[2].state, types::SkillState::DetectedNotInstalled);
        auto text = co_await Api::skill_text(*desktop);
        CO_ASSERT_TRUE(text);
        const types::SkillTarget cursor = types::SkillTarget::Cursor;
        // Installing writes the skill text to skills/rulvo/SKILL.md inside the .cursor folder,
        // whose bytes must equal skill_text; removing it returns the state to detected.
        auto skill = co_await Api::skill_install(*desktop, cursor);
        CO_ASSERT_TRUE(skill && skill->state == types::SkillState::Installed);
        EXPECT_EQ(skill->path, home.path() / "agents" / ".cursor" / "skills" / "rulvo" / "SKILL.md");
        std::ifstream file(skill->path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), *text);
        auto gone = co_await Api::skill_remove(*desktop, cursor);
        CO_ASSERT_TRUE(gone && gone->state == types::SkillState::DetectedNotInstalled);

        auto status = co_await Api::status(*desktop);
        CO_ASSERT_TRUE(status);
        // The socket sits under the home's run folder, and the only client listed is this unnamed
        // desktop connection.
        EXPECT_EQ(status->socket, (home.path() / "run" / "rulvo.sock").string());
        EXPECT_EQ(status->clients, (std::vector<types::ClientInfo>{{.kind = types::ClientKind::Desktop, .name = {}}}));
        auto doctor = co_await Api::doctor(*desktop);
        CO_ASSERT_TRUE(doctor && !doctor->checks.empty());

        // Signup is refused with Usage when the email is not an address, as "nope" shows.
        const types::SignupRequest ada{.name = "Ada", .email = "ada@example.com", .consent_text = "Yes"};
        CO_ASSERT_TRUE(co_await Api::signup(*desktop, ada));
        const types::SignupRequest ada_without_address{.name = "Ada", .email = "nope", .consent_text = "Yes"};
        EXPECT_EQ(failure_code(co_await Api::signup(*desktop, ada_without_address)), ErrorCode::Usage);

        const types::LogQuery cloudflared_lines{
            .source = "daemon", .level = std::nullopt, .contains = "cloudflared", .tail = std::nullopt};
        // The filter must find at least one daemon line mentioning cloudflared, and every line it
        // returns must contain the word.
        auto lines = co_await Api::logs(*desktop, cloudflared_lines);
        CO_ASSERT_TRUE(lines && !lines->empty());
        for (const auto& line : *lines) EXPECT_THAT(line.message, HasSubstr("cloudflared"));
    }());
}

TEST_F(ClientFlow, LogFollowGivesTheTailThenLiveLines) {
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        // A target on port 1 with auto_start off.
        const types::CreateSite web_site{
            .kind = types::SiteKind::Local, .name = "web", .target = "1", .auto_start = false};
        CO_ASSERT_TRUE(co_await Api::site_create(*desktop, web_site));
        const std::string web = "web.local";
        // Stopping makes "stopped" this site's newest log line, so a tail of 1 delivers just that
        // line first.
        CO_ASSERT_TRUE(co_await Api::site_stop(*desktop, web));

        const types::LogQuery web_tail{
            .source = "web.local", .level = std::nullopt, .contains = std::nullopt, .tail = 1};
        auto follow = co_await Api::subscribe_logs(*desktop, web_tail);
        CO_ASSERT_TRUE(follow);
        auto tail = co_await follow->next();
        CO_ASSERT_TRUE(tail && *tail);
        EXPECT_EQ((*tail)->message, "stopped");

        // After the tail the same stream delivers new lines as they are written: starting the site
        // logs a line about starting under source web.local.
        CO_ASSERT_TRUE(co_await Api::site_start(*desktop, web));
        auto live = co_await follow->next();
        CO_ASSERT_TRUE(live && *live);
        EXPECT_THAT((*live)->message, HasSubstr("starting"));
        EXPECT_EQ((*live)->source, "web.local");
    }());
}

TEST_F(ClientFlow, TwoClientsSeeEachOthersChanges) {
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        // Two connections of different kinds, each subscribed, so a change made by one can be
        // checked from the other.
        auto cli = co_await connect_as(types::ClientKind::Cli);
        CO_ASSERT_TRUE(desktop && cli);
        auto desktop_events = co_await Api::subscribe_events(*desktop);
        auto cli_events = co_await Api::subscribe_events(*cli);
        CO_ASSERT_TRUE(desktop_events && cli_events);

        const types::CreateSite shared_site{
            .kind = types::SiteKind::Local, .name = "shared", .target = "1", .auto_start = false};
        CO_ASSERT_TRUE(co_await Api::site_create(*cli, shared_site));
        // The desktop sees the site the cli created, marked as started by the cli, followed by an
        // Action naming the cli and describing the creation.
        auto seen = co_await next_of<event::SiteChanged>(*desktop_events);
        CO_ASSERT_TRUE(seen);
        EXPECT_EQ(seen->data.id, "shared.local");
        EXPECT_EQ(seen->data.started_by.kind, types::ClientKind::Cli);
        auto action = co_await next_of<event::Action>(*desktop_events);
        CO_ASSERT_TRUE(action);
        EXPECT_EQ(action->by.kind, types::ClientKind::Cli);
        EXPECT_EQ(action->description, "Created shared.local");

        const std::string shared = "shared.local";
        // A stop made from the desktop must reach the cli, whose Action event then names the
        // desktop.
        CO_ASSERT_TRUE(co_await Api::site_stop(*desktop, shared));
        // The cli saw its own site start first; the stop comes after.
        std::optional<event::SiteChanged> stopped;
        // Earlier events are passed over until a Stopped status arrives or the stream ends.
        do {
            stopped = co_await next_of<event::SiteChanged>(*cli_events);
        } while (stopped && stopped->data.status != types::SiteStatus::Stopped);
        CO_ASSERT_TRUE(stopped);
        auto back = co_await next_of<event::Action>(*cli_events);
        CO_ASSERT_TRUE(back);
        EXPECT_EQ(back->by.kind, types::ClientKind::Desktop);
    }());

    // The command line is one more client.
    auto started = run_rulvo(home.path(), {"site", "start", "shared.local"});
    // Runs after the coroutine has ended, through the rulvo command against the same daemon: the
    // site starts and then appears in the listing.
    EXPECT_EQ(started.status, 0) << started.output;
    EXPECT_THAT(started.output, HasSubstr("shared.local"));
    auto listed = run_rulvo(home.path(), {"sites"});
    EXPECT_THAT(listed.output, HasSubstr("shared.local"));
}

TEST_F(ClientFlow, ShutdownThenRestartKeepsState) {
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        auto events = co_await Api::subscribe_events(*desktop);
        CO_ASSERT_TRUE(events);
        const types::CreateSite kept_site{
            .kind = types::SiteKind::Local, .name = "kept", .target = "1", .auto_start = true};
        CO_ASSERT_TRUE(co_await Api::site_create(*desktop, kept_site));
        const types::AddKey work_key{.name = "work", .token = types::SecretText("abcdefghijklmnopqrstuvwx")};
        CO_ASSERT_TRUE(co_await Api::key_add(*desktop, work_key));

        // Shutdown announces DaemonStopping to subscribers before the stream and the connection
        // close.
        CO_ASSERT_TRUE(co_await Api::shutdown(*desktop));
        CO_ASSERT_TRUE(co_await next_of<event::DaemonStopping>(*events));
        // The stream and the connection end after it.
        while (co_await events->next()) {}
        // Waiting for the close lets the connection end before the test looks for a running
        // daemon.
        [[maybe_unused]] auto why = co_await desktop->closed();
    }());

    // Waits up to 100 times 20 ms, two seconds in all, for the old daemon to exit, then starts a
    // new one on the same home.
    for (int i = 0; i < 100 && daemons_on(home.path()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start();
    run([&]() -> asio::awaitable<void> {
        auto desktop = co_await connect_as(types::ClientKind::Desktop);
        CO_ASSERT_TRUE(desktop);
        // The site and the key made before shutdown come back after the restart, auto_start
        // included.
        auto sites = co_await Api::sites(*desktop);
        CO_ASSERT_TRUE(sites && sites->size() == 1);
        EXPECT_EQ(sites->front().id, "kept.local");
        EXPECT_TRUE(sites->front().auto_start);
        auto keys = co_await Api::keys(*desktop);
        CO_ASSERT_TRUE(keys && keys->size() == 1);
        EXPECT_EQ(keys->front().name, "work");
    }());
}

class NoDaemonYet : public RealDaemon {
protected:
    // Runs before SetUp, so SetUp sets RULVO_HOME but starts no daemon.
    NoDaemonYet() { start_at_once = false; }
};

TEST_F(NoDaemonYet, ConnectOrStartStartsTheStandIn) {
    run([&]() -> asio::awaitable<void> {
        const auto began = std::chrono::steady_clock::now();
        // With no daemon on the home, connect_or_start launches the program at RULVO_STANDIN_EXE
        // and must be connected within five seconds.
        auto client = co_await rulvo_rpc::client::connect_or_start({.kind = types::ClientKind::Desktop, .name = {}},
                                                                   RULVO_STANDIN_EXE);
        CO_ASSERT_TRUE(client);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        auto status = co_await Api::status(*client);
        CO_ASSERT_TRUE(status);
        // Only this connection is listed as a client.
        EXPECT_EQ(status->clients.size(), 1u);
    }());
    // Exactly one daemon was started; TearDown stops it.
    EXPECT_EQ(daemons_on(home.path()), 1);
}

}  // namespace
}  // namespace rulvo_standin::testing
