// The supervisor with a scripted clock, a scripted connector and a scripted daemon: the attempts, waits and reports it
// makes, in order, and the work of each live connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "client_env.hpp"
#include "daemon/relay.hpp"
#include "daemon/supervise.hpp"
#include "log.hpp"
#include "rulvo_rpc/api.hpp"
#include "scripted_clock.hpp"
#include "scripted_daemon.hpp"

#include <boost/asio/detached.hpp>

namespace {

namespace asio = boost::asio;
namespace daemon = rulvo_desktop_lib::daemon;
using namespace std::chrono_literals;
using rulvo_desktop_lib::tray::TrayStatus;
using rulvo_desktop_test::DaemonScript;
using rulvo_desktop_test::ScriptedClock;
using rulvo_desktop_test::ScriptedConnector;
using rulvo_rpc::error::TunnelError;
using Story = std::vector<std::string>;

const std::string not_reachable = "rulvo daemon is not reachable: connection refused";

// Fixture for the supervisor tests. The connector notes each attempt into the story and calls
// stop() to end the run once its scripted answers are used up. m_dir is declared before
// m_connector, so the folder exists before socket_path() is called in this initializer; reordering
// the members would break that.
class Supervisor : public rulvo_desktop_test::AppFixture {
protected:
    Supervisor()
        : m_connector(std::make_shared<ScriptedConnector>(
              socket_path(), [this](std::string line) { note(std::move(line)); }, [this] { stop(); })) {}

    // Shared by the scripted connector and the scripted server, so a connection that gets past the
    // connector reaches the served daemon.
    std::filesystem::path socket_path() const { return m_dir.path() / "rulvo.sock"; }

    // The scripted daemon answers every connection with `script`.
    void serve(DaemonScript script) {
        // The script is kept in a member because the session lambda runs later, once per
        // connection, and every connection replays this same m_script.
        m_script = std::move(script);
        // emplace replaces any earlier server. Tests that never call serve have no listener at
        // this path.
        m_server.emplace(m_io.get_executor(), socket_path(),
                         [this](rulvo_test::ServerSession& session) -> asio::awaitable<void> {
                             // A session whose accept fails plays nothing and ends.
                             if (co_await session.accept()) co_await rulvo_desktop_test::play(session, m_script);
                         });
    }

    // Runs the supervisor until the connector's script is over. Each wait is noted; `held` waits are held until a
    // wake-up ends them, and `wake_at` gives that wake-up from inside the wait.
    void supervise(std::vector<std::size_t> wake_at = {}) {
        // The clock passes each wait's index, counted from zero, and its length. For example,
        // supervise({1}) lets "wait 250ms" (index 0) pass and holds "wait 500ms" (index 1).
        // wake_at is captured by value because the clock outlives this call.
        auto clock = std::make_shared<ScriptedClock>([this, wake_at](std::size_t index, std::chrono::milliseconds d) {
            note("wait " + std::to_string(d.count()) + "ms");
            // Unlisted waits pass at once, so no test spends real time in a back-off.
            if (std::ranges::find(wake_at, index) == wake_at.end()) return ScriptedClock::Sleep::passes;
            // Waking from inside a held wait shows that the wake-up alone is what ends the wait.
            daemon().wake();
            return ScriptedClock::Sleep::holds;
        });
        // Returns when the connector's stop callback ends the run, after its last scripted answer.
        run(daemon::supervise_with(m_app, daemon::SupervisorOptions{clock, m_connector}));
    }

    // The expected report for a down connection. The text goes between the quotes as it stands.
    static std::string down(const std::string& text) {
        return R"(daemon-connection {"state":"down","error":")" + text + R"("})";
    }
    static constexpr const char* connected = R"(daemon-connection {"state":"connected","error":null})";
    static constexpr const char* connecting = R"(daemon-connection {"state":"connecting","error":null})";
    // The error text reported when a live connection ends.
    static constexpr const char* closed = "The daemon connection closed";

    rulvo_test::TempDir m_dir;
    std::shared_ptr<ScriptedConnector> m_connector;
    DaemonScript m_script;
    std::optional<rulvo_test::TestServer> m_server;
};

// Nine refusals give ten attempts. The first attempt may start the daemon; every later one only
// connects. The waits double from 250 ms to 8000 ms, then stay at 10000 ms, the cap (16000 would
// exceed it). The tray and down reports appear only after the first failure, because later
// identical failures change nothing. The attempt after the last answer ends the run.
TEST_F(Supervisor, BacksOffFromLaunchWithoutADaemonAndReportsOnlyChanges) {
    for (int i = 0; i < 9; ++i) m_connector->answers.push_back(TunnelError::daemon_down("connection refused"));
    supervise();
    const std::string off = tray(TrayStatus::not_running);
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo",
                              off,
                              down(not_reachable),
                              "wait 250ms",
                              "connect",
                              "wait 500ms",
                              "connect",
                              "wait 1000ms",
                              "connect",
                              "wait 2000ms",
                              "connect",
                              "wait 4000ms",
                              "connect",
                              "wait 8000ms",
                              "connect",
                              "wait 10000ms",
                              "connect",
                              "wait 10000ms",
                              "connect",
                              "wait 10000ms",
                              "connect"}));
}

// The missing binary fails the first attempt before any connect_or_start is noted. The empty
// script then lets the live connection close at once, which reports down(closed) and resets the
// back-off to 250 ms. The refusal after it doubles the wait to 500 ms.
TEST_F(Supervisor, AMissingExecutableFailsTheFirstAttemptThenAPlainConnectFindsTheDaemon) {
    m_connector->missing_daemon =
        TunnelError::make(rulvo_rpc::error::ErrorCode::NotFound, "The bundled rulvo binary was not found");
    // Answers are used up by the plain connects that follow; nullopt lets that attempt go on to
    // the served daemon.
    m_connector->answers = {std::nullopt, TunnelError::daemon_down("connection refused")};
    serve({});
    supervise();
    const std::string off = tray(TrayStatus::not_running);
    // After a live connection the back-off starts again at 250 ms.
    EXPECT_EQ(story(), (Story{off, down("The bundled rulvo binary was not found"), "wait 250ms", "connect",
                              tray(TrayStatus::nothing_running), connected, off, down(closed), "wait 250ms", "connect",
                              off, down(not_reachable), "wait 500ms", "connect"}));
}

// The held second wait is ended by the wake-up, which re-reports the tray and "connecting" and
// makes the next attempt a connect_or_start. The following wait is 500 ms, not 250 ms, because a
// wake-up does not reset the back-off.
TEST_F(Supervisor, AWakeUpDuringAWaitEndsItAndAllowsAStart) {
    m_connector->answers = {TunnelError::daemon_down("connection refused"),
                            TunnelError::daemon_down("connection refused"),
                            TunnelError::daemon_down("connection refused")};
    supervise({1});
    const std::string off = tray(TrayStatus::not_running);
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", off, down(not_reachable), "wait 250ms", "connect",
                              "wait 500ms", off, connecting, "connect_or_start /opt/rulvo/rulvo", off,
                              down(not_reachable), "wait 500ms", "connect"}));
}

// The wake-up arrives during the connection. The first attempt's answer is used, so the attempt
// after the wake-up finds none left and ends the run.
TEST_F(Supervisor, AWakeUpWhileConnectedIsStoredForTheWaitAfterTheConnection) {
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.after_events = [this] { daemon().wake(); };
    serve(script);
    supervise();
    const std::string off = tray(TrayStatus::not_running);
    // The stored wake-up ends the wait before it begins: no wait is asked of the clock.
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::nothing_running), connected, off,
                              down(closed), off, connecting, "connect_or_start /opt/rulvo/rulvo"}));
}

// With starts forbidden, every attempt is a plain connect. The wake-up held in the first wait
// reports no "connecting" and starts nothing, and the back-off still moves on to 500 ms.
TEST_F(Supervisor, OnceQuittingHasBegunNoAttemptStartsTheDaemon) {
    daemon().forbid_starts();
    m_connector->answers = {TunnelError::daemon_down("connection refused"),
                            TunnelError::daemon_down("connection refused")};
    supervise({0});
    EXPECT_EQ(story(), (Story{"connect", tray(TrayStatus::not_running), down(not_reachable), "wait 250ms", "connect",
                              "wait 500ms", "connect"}));
}

// The hint and account are set only to show that the down report carries the message and nothing
// else.
TEST_F(Supervisor, OtherFailuresAreReportedWithTheirMessageAlone) {
    TunnelError refused = TunnelError::make(rulvo_rpc::error::ErrorCode::Usage, "invalid client name: x");
    refused.hint = "a hint";
    refused.account = "an account";
    m_connector->answers = {refused};
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::not_running),
                              down("invalid client name: x"), "wait 250ms", "connect"}));
}

// The failed "api" site makes the tray show needs_attention before "connected" is reported. The
// settings turn notify_on_down off for the app.
TEST_F(Supervisor, AConnectionStartsFromTheDaemonsSettingsAndSites) {
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.settings = R"({"notify_on_down":false,"use_system_cloudflared":false})";
    script.sites = R"([{"id":"web","kind":"local","urls":[],"target":"http://127.0.0.1:3000","status":"running",
        "enabled":true,"auto_start":false,"started_by":{"kind":"cli"},"requests":0},
        {"id":"api","kind":"local","urls":[],"target":"http://127.0.0.1:4000","status":"failed",
        "enabled":true,"auto_start":false,"started_by":{"kind":"cli"},"requests":0}])";
    // This stays empty if after_events never ran, so an unset value is told apart from false.
    std::optional<bool> client_while_connected;
    script.after_events = [&] { client_while_connected = daemon().current_client().has_value(); };
    serve(script);
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::needs_attention), connected,
                              tray(TrayStatus::not_running), down(closed), "wait 250ms", "connect"}));
    EXPECT_EQ(client_while_connected, true);
    EXPECT_FALSE(daemon().notify_on_down());
    // The returned flag is the one the site list filled in: true for the failed api, false for the
    // running web.
    EXPECT_EQ(daemon().exchange_down("api", true), true) << "filled from the site list";
    EXPECT_EQ(daemon().exchange_down("web", false), false);
    // The marks outlive the connection.
    EXPECT_EQ(daemon().strongest_mark(), daemon::SiteMark::needs_attention);
}

// With both first calls failing, the notify_on_down setting and the "web" running mark from before
// the connection are kept, so the tray shows running.
TEST_F(Supervisor, FailedFirstCallsKeepWhatWasKnownAndTheConnectionGoesOn) {
    daemon().set_notify_on_down(false);
    daemon().replace_marks({{"web", daemon::SiteMark::running}});
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.settings.reset();
    script.sites.reset();
    serve(script);
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::running), connected,
                              tray(TrayStatus::not_running), down(closed), "wait 250ms", "connect"}));
    EXPECT_FALSE(daemon().notify_on_down());
}

// The daemon closes on the first settings call. "connected" has already been reported by then, so
// the story still shows it before down(closed).
TEST_F(Supervisor, AConnectionThatBreaksDuringItsFirstCallsIsReportedConnectedThenDown) {
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.close_on = "rulvo_settings_get";
    serve(script);
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::nothing_running), connected,
                              tray(TrayStatus::not_running), down(closed), "wait 250ms", "connect"}));
}

// A refused subscription ends the connection even though the scripted daemon holds it open, and it
// unpublishes the client.
TEST_F(Supervisor, AFailedEventSubscriptionEndsTheConnection) {
    rulvo_desktop_test::LogCapture log("rulvo_desktop_lib::daemon");
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.subscription_refused = true;
    script.hold = true;
    serve(script);
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::nothing_running), connected,
                              tray(TrayStatus::not_running), down(closed), "wait 250ms", "connect"}));
    EXPECT_EQ(log.lines(), Story{"warning subscribe_events failed: refused by the test"});
    EXPECT_FALSE(daemon().current_client().has_value());
}

// The one event is relayed before the subscription's end is logged and the connection is dropped.
TEST_F(Supervisor, EventsThatStopWhileConnectedEndTheConnection) {
    rulvo_desktop_test::LogCapture log("rulvo_desktop_lib::daemon");
    m_connector->answers = {std::nullopt};
    DaemonScript script;
    script.events = {R"({"type":"keys_changed"})"};
    script.end_subscription = true;
    serve(script);
    supervise();
    EXPECT_EQ(story(), (Story{"connect_or_start /opt/rulvo/rulvo", tray(TrayStatus::nothing_running), connected,
                              R"(daemon-event {"type":"keys_changed"})", tray(TrayStatus::not_running), down(closed),
                              "wait 250ms", "connect"}));
    EXPECT_EQ(log.lines(), Story{"warning the daemon's events stopped while connected; reconnecting"});
    EXPECT_FALSE(daemon().current_client().has_value());
}

// Ending the connection runs the registered follow aborts in the order they were added (1, then 2)
// and unpublishes the client. A later remove_follow runs none of them again.
TEST_F(Supervisor, TheEndOfAConnectionAbortsTheLogFollowsAndUnpublishesTheClient) {
    m_connector->answers = {std::nullopt};
    std::vector<std::uint32_t> aborted;
    // Holds a copy of the client taken while the connection was live.
    std::optional<rulvo_rpc::client::Client> borrowed;
    std::uint32_t first = 0;
    DaemonScript script;
    script.after_events = [&] {
        first = daemon().add_follow_abort([&] { aborted.push_back(1); });
        daemon().add_follow_abort([&] { aborted.push_back(2); });
        borrowed = daemon().current_client().value();
    };
    serve(script);
    supervise();
    EXPECT_EQ(aborted, (std::vector<std::uint32_t>{1, 2}));
    daemon().remove_follow(first);
    EXPECT_EQ(aborted.size(), 2U) << "an unfollow afterwards changes nothing";

    const auto now = daemon().current_client();
    ASSERT_FALSE(now.has_value());
    EXPECT_EQ(now.error().message, "rulvo daemon is not reachable: not connected");
    // The borrowed client is still the borrower's: its calls fail as a lost connection.
    ASSERT_TRUE(borrowed.has_value());
    std::optional<rulvo_rpc::client::CallResult<rulvo_rpc::types::DaemonStatus>> status;
    // run drives this coroutine on the fixture's executor until the status call returns.
    run([&]() -> asio::awaitable<void> { status = co_await rulvo_rpc::api::TunnelApiClient::status(*borrowed); }());
    ASSERT_TRUE(status.has_value());
    ASSERT_FALSE(status->has_value());
    EXPECT_EQ(TunnelError::from(status->error()).code, rulvo_rpc::error::ErrorCode::DaemonDown);
}

// The relay on its own: every item of the stream, in order, until the daemon closes the connection.
class Relay : public Supervisor {
protected:
    // Connects straight to the served daemon with a default identity and options, without the
    // supervisor. If the connect fails, end stays empty: the EXPECT flags it and refused is
    // returned as a fallback.
    daemon::RelayEnd relay(DaemonScript script) {
        serve(std::move(script));
        std::optional<daemon::RelayEnd> end;
        run([&]() -> asio::awaitable<void> {
            rulvo_rpc::client::ConnectOptions options;
            auto address = rulvo_rpc::socket::SocketAddress::at_path(socket_path());
            const rulvo_rpc::types::ClientInfo identity{};
            auto client = co_await rulvo_rpc::client::connect_at(address, identity, options);
            if (!client) co_return;
            end = co_await daemon::relay_events(m_app, *client);
        }());
        EXPECT_TRUE(end.has_value());
        return end.value_or(daemon::RelayEnd::refused);
    }
};

// The relay runs without the supervisor, so the test marks the connection Connected itself.
TEST_F(Relay, HandlesEachEventCompletelyInTheDaemonsOrderAndSkipsWhatDoesNotRead) {
    rulvo_desktop_test::LogCapture log("rulvo_desktop_lib::daemon");
    // Expected, in order: the tray and any notification come before each event's own daemon-event
    // line. The notification uses the site's address and its problem message. The unreadable
    // site_renamed event is logged once and skipped.
    ASSERT_TRUE(daemon().update_connection({daemon::ConnectionState::Connected, std::nullopt}));
    const std::string web_running = R"({"id":"web","kind":"local","address":"web.local","urls":[],)"
                                    R"("target":"http://127.0.0.1:3000","status":"running","enabled":true,)"
                                    R"("auto_start":false,"started_by":{"kind":"cli"},"requests":0})";
    const std::string web_failed = R"({"id":"web","kind":"local","address":"web.local","urls":[],)"
                                   R"("target":"http://127.0.0.1:3000","status":"failed","enabled":true,)"
                                   R"("auto_start":false,"problem":{"code":"origin_unreachable",)"
                                   R"("message":"nothing listens on 3000"},"started_by":{"kind":"cli"},"requests":0})";
    DaemonScript script;
    script.events = {R"({"type":"site_changed","data":)" + web_running + "}", R"({"type":"site_renamed","data":{}})",
                     R"({"type":"site_changed","data":)" + web_failed + "}", R"({"type":"keys_changed"})"};
    EXPECT_EQ(relay(script), daemon::RelayEnd::ended);
    EXPECT_EQ(story(),
              (Story{tray(TrayStatus::running), R"(daemon-event {"type":"site_changed","data":)" + web_running + "}",
                     tray(TrayStatus::needs_attention), "notify web.local stopped working | nothing listens on 3000",
                     R"(daemon-event {"type":"site_changed","data":)" + web_failed + "}",
                     R"(daemon-event {"type":"keys_changed"})"}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1U);
    // starts_with because the decoder's message goes on past the unknown variant.
    EXPECT_TRUE(lines[0].starts_with("warning undecodable daemon event: Parse error: unknown variant `site_renamed`"))
        << lines[0];
}

// The decoder's message quotes the type it could not read; in the log file that type stays inside its entry.
TEST_F(Relay, AnUnreadableEventTypeStaysOnItsLineInTheLogFile) {
    rulvo_test::TempDir logs;
    // Sends this process's log to a file in the temporary folder. The event's type carries a
    // newline followed by text laid out like a log entry.
    ASSERT_TRUE(rulvo_desktop_lib::set_up_log_outputs(logs.path(), "Rulvo.log"));
    const std::string forged = "[2001-01-01][00:00:00][rulvo_desktop_lib::updater][error] forged";
    DaemonScript script;
    script.events = {R"({"type":"site_renamed\n)" + forged + R"(","data":{}})"};
    EXPECT_EQ(relay(script), daemon::RelayEnd::ended);
    // Flushes so the file holds every entry before it is read.
    spdlog::default_logger()->flush();

    std::ifstream in(logs.path() / "Rulvo.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("[rulvo_desktop_lib::daemon][warning] undecodable daemon event: "), std::string::npos)
        << lines[0];
    // The newline appears as the two characters backslash and n, so the whole warning stays on one
    // line of the file.
    EXPECT_NE(lines[0].find("site_renamed\\n" + forged), std::string::npos) << lines[0];
}

// The daemon and the relay on a thread of their own, while this thread, the main one, serves nothing.
class BusyMainThread : public Relay {
protected:
    // The server and the relay run on a separate io_context on a worker thread. This thread's
    // executor is never run, so whatever the relay hands to the main thread stays pending in
    // m_platform. io.stop() ends run_for as soon as the relay returns; 20 s only bounds a hang.
    // The join comes before end is read.
    std::optional<daemon::RelayEnd> relay_alone(const DaemonScript& script) {
        asio::io_context io;
        rulvo_test::TestServer server(io.get_executor(), socket_path(),
                                      [&script](rulvo_test::ServerSession& session) -> asio::awaitable<void> {
                                          if (co_await session.accept())
                                              co_await rulvo_desktop_test::play(session, script);
                                      });
        std::optional<daemon::RelayEnd> end;
        std::thread worker([&] {
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    auto address = rulvo_rpc::socket::SocketAddress::at_path(socket_path());
                    const rulvo_rpc::types::ClientInfo identity{};
                    auto client = co_await rulvo_rpc::client::connect_at(address, identity, {});
                    if (client) end = co_await daemon::relay_events(m_app, *client);
                    io.stop();
                },
                asio::detached);
            io.run_for(20s);
        });
        worker.join();
        return end;
    }

    // Each call with a different request count gives a different event, so the order of delivery
    // can be checked.
    static std::string site(int requests, const char* status = "running") {
        return R"({"type":"site_changed","data":{"id":"web","kind":"local","urls":[],"target":"http://127.0.0.1:3000",)"
               R"("status":")" +
               std::string(status) + R"(","enabled":true,"auto_start":false,"started_by":{"kind":"cli"},"requests":)" +
               std::to_string(requests) + "}}";
    }

    // Counts the hand-offs that reached the pages as "deliver_events main" operations.
    std::size_t deliveries() {
        return static_cast<std::size_t>(std::ranges::count_if(
            m_platform.operations(), [](const std::string& op) { return op.starts_with("deliver_events main "); }));
    }
};

// Expected for 1001 events: one pending hand-off. The tray is set once, from the last marks (the
// final failed site). Only the failed event notifies; it has no address, so it uses the id "web"
// and a default message. All events then follow in order in one delivery.
TEST_F(BusyMainThread, TheRelayNeverWaitsAndTheMainThreadShowsTheBurstAsOneBatchInOrder) {
    ASSERT_TRUE(daemon().update_connection({daemon::ConnectionState::Connected, std::nullopt}));
    constexpr int count = 1000;
    DaemonScript script;
    for (int i = 1; i <= count; ++i) script.events.push_back(site(i));
    script.events.push_back(site(count + 1, "failed"));
    ASSERT_EQ(relay_alone(script), daemon::RelayEnd::ended) << "the relay finished without the main thread";

    EXPECT_EQ(m_platform.pending(), 1U) << "one hand-off for the whole burst";
    m_platform.run_pending();
    // The icon once, from the last marks; each event's notification; then the events, each on its own, in order.
    Story expected{tray(TrayStatus::needs_attention), "notify web stopped working | It stopped unexpectedly."};
    for (int i = 1; i <= count; ++i) expected.push_back("daemon-event " + site(i));
    expected.push_back("daemon-event " + site(count + 1, "failed"));
    EXPECT_EQ(story(), expected);
    EXPECT_EQ(deliveries(), 1U) << "the page runs the batch in one delivery";
}

TEST_F(BusyMainThread, ABacklogPastItsBoundEndsTheRelayAndNothingOfItReachesThePages) {
    rulvo_desktop_test::LogCapture log("rulvo_desktop_lib::daemon");
    ASSERT_TRUE(daemon().update_connection({daemon::ConnectionState::Connected, std::nullopt}));
    DaemonScript script;
    // One event more than backlog_bound makes the relay give up and report lost.
    for (std::size_t i = 1; i <= daemon::backlog_bound + 1; ++i) script.events.push_back(site(static_cast<int>(i)));
    ASSERT_EQ(relay_alone(script), daemon::RelayEnd::lost);
    EXPECT_EQ(log.lines(), Story{"warning the pages fell 8192 events behind the daemon; reconnecting"});

    // Pages that would miss events get none of the lost session's: they fetch anew on the reconnection.
    m_platform.run_pending();
    // The backlog is dropped, so running the pending work shows nothing.
    EXPECT_EQ(story(), Story{});
}

// A refused subscription ends the relay as refused, with nothing reported to the app.
TEST_F(Relay, EndsWhenTheSubscriptionCannotBeOpened) {
    DaemonScript script;
    script.subscription_refused = true;
    script.hold = true;
    EXPECT_EQ(relay(script), daemon::RelayEnd::refused);
    EXPECT_TRUE(story().empty());
}

}  // namespace
