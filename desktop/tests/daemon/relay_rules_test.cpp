// The status icon, the stopped-working notifications and the connection report, driven event by event on the fake
// platform: what each step shows, in the order the platform saw it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "daemon/connection.hpp"
#include "daemon/notify.hpp"
#include "daemon/relay.hpp"

namespace {

namespace daemon = rulvo_desktop_lib::daemon;
namespace types = rulvo_rpc::types;
namespace event = rulvo_rpc::types::event;
using daemon::ConnectionState;
using daemon::SiteMark;
using rulvo_desktop_lib::tray::TrayStatus;
using types::SiteStatus;
using Timeline = std::vector<std::string>;

// Builds a site; a problem text becomes a TunnelProblem with the OriginUnreachable code and that
// text, which the stopped-working notification uses as its body.
types::Site site(std::string id, SiteStatus status, bool enabled = true, std::optional<std::string> address = {},
                 std::optional<std::string> problem = {}) {
    types::Site out;
    out.id = std::move(id);
    out.status = status;
    out.enabled = enabled;
    out.address = std::move(address);
    if (problem) out.problem = types::TunnelProblem{rulvo_rpc::error::ErrorCode::OriginUnreachable, *problem, {}};
    return out;
}

// Short event builders for the step and scenario tables.
types::Event changed(types::Site s) { return event::SiteChanged{std::move(s)}; }
types::Event removed(std::string id) { return event::SiteRemoved{std::move(id)}; }
// Only notify_on_down is set; every other setting keeps its default.
types::Event settings(bool notify_on_down) {
    types::Settings s;
    s.notify_on_down = notify_on_down;
    return event::SettingsChanged{s};
}

class RelayRules : public rulvo_desktop_test::AppFixture {
protected:
    // Stores the connected state on the daemon directly and fails the test if that returns false;
    // the first step of the site-events test shows it adds nothing to the timeline.
    void connect() { ASSERT_TRUE(daemon().update_connection({ConnectionState::Connected, std::nullopt})); }
};

// tray_status is checked first as a plain function over the table, then through the app, where the
// fixture never connected.
TEST_F(RelayRules, TheIconIsNotRunningWithoutAConnectionElseTheStrongestMark) {
    struct Case {
        bool connected;
        SiteMark strongest;
        TrayStatus status;
    };
    const Case cases[] = {
        {false, SiteMark::idle, TrayStatus::not_running},
        {false, SiteMark::running, TrayStatus::not_running},
        {false, SiteMark::needs_attention, TrayStatus::not_running},
        {true, SiteMark::idle, TrayStatus::nothing_running},
        {true, SiteMark::running, TrayStatus::running},
        {true, SiteMark::needs_attention, TrayStatus::needs_attention},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daemon::tray_status(c.connected, c.strongest), c.status)
            << c.connected << " " << static_cast<int>(c.strongest);

    daemon().replace_marks({{"web", SiteMark::needs_attention}});
    // Even with a needs-attention mark stored, the icon shows not running.
    daemon::refresh_tray(m_app);
    EXPECT_EQ(take_timeline(), Timeline{tray(TrayStatus::not_running)}) << "marks do not count while not connected";
}

// track stores each site's mark and refreshes the icon on every site event, even one that changes
// no mark; the icon shows the strongest mark over all sites, with needs_attention above running
// above idle, while other events leave the timeline empty.
TEST_F(RelayRules, SiteEventsKeepTheMarksAndRefreshTheIconEveryTime) {
    connect();
    struct Step {
        types::Event event;
        Timeline shown;
    };
    // For example, after b fails the marks are a running and b needing attention, so attention
    // wins; removing b leaves a alone, so the icon goes back to running.
    const Step steps[] = {
        {changed(site("a", SiteStatus::Starting)), {tray(TrayStatus::nothing_running)}},
        {changed(site("b", SiteStatus::Stopped)), {tray(TrayStatus::nothing_running)}},
        {changed(site("a", SiteStatus::Running)), {tray(TrayStatus::running)}},
        // The mark ignores `enabled`: a switched-off failed site needs attention.
        {changed(site("b", SiteStatus::Failed, false)), {tray(TrayStatus::needs_attention)}},
        {removed("b"), {tray(TrayStatus::running)}},
        // The only running site stops: nothing running at once.
        {changed(site("a", SiteStatus::Stopped)), {tray(TrayStatus::nothing_running)}},
        {removed("never-seen"), {tray(TrayStatus::nothing_running)}},
        {changed(site("c", SiteStatus::RateLimited)), {tray(TrayStatus::needs_attention)}},
        {types::Event{event::KeysChanged{}}, {}},
        {types::Event{event::Log{}}, {}},
        {settings(false), {}},
    };
    for (const auto& step : steps) {
        daemon::track(m_app, step.event);
        EXPECT_EQ(take_timeline(), step.shown) << types::event_wire_name(step.event);
    }
}

TEST_F(RelayRules, ASiteIsAnnouncedOnceEachTimeItGoesDown) {
    struct Scenario {
        const char* name;
        daemon::DownFlags at_connection;  // the flags the supervisor filled from the site list
        std::vector<types::Event> events;
        Timeline notifications;
    };
    const std::string unexpected = "It stopped unexpectedly.";
    // The title names the address when one is set, else the id; the body is the problem text when
    // one is set, else the fixed sentence. In the last scenario, a's failure while announcing is
    // off still sets its down flag, so its second failure after announcing is turned on stays
    // silent, while b's first failure is announced.
    const Scenario scenarios[] = {
        {"running, then failed, with address and problem",
         {},
         {changed(site("web", SiteStatus::Running, true, "web.local")),
          changed(site("web", SiteStatus::Failed, true, "web.local", "connection refused"))},
         {"notify web.local stopped working | connection refused"}},
        {"no address and no problem",
         {},
         {changed(site("web", SiteStatus::Running)), changed(site("web", SiteStatus::AppNotRunning))},
         {"notify web stopped working | " + unexpected}},
        {"staying down is not announced again",
         {},
         {changed(site("web", SiteStatus::Failed)), changed(site("web", SiteStatus::Failed)),
          changed(site("web", SiteStatus::AppNotRunning))},
         {"notify web stopped working | " + unexpected}},
        {"recovering and failing again",
         {},
         {changed(site("web", SiteStatus::Failed)), changed(site("web", SiteStatus::Running)),
          changed(site("web", SiteStatus::Failed))},
         {"notify web stopped working | " + unexpected, "notify web stopped working | " + unexpected}},
        {"rate limited, or switched off",
         {},
         {changed(site("a", SiteStatus::RateLimited)), changed(site("b", SiteStatus::Failed, false))},
         {}},
        {"already down when the connection began",
         {{"web", true}},
         {changed(site("web", SiteStatus::Failed)), changed(site("web", SiteStatus::Running)),
          changed(site("web", SiteStatus::Failed))},
         {"notify web stopped working | " + unexpected}},
        {"removed while down and created again down",
         {{"web", true}},
         {removed("web"), changed(site("web", SiteStatus::Failed))},
         {"notify web stopped working | " + unexpected}},
        {"turned off, then on again: only later failures",
         {},
         {settings(false), changed(site("a", SiteStatus::Failed)), settings(true),
          changed(site("a", SiteStatus::Failed)), changed(site("b", SiteStatus::Failed))},
         {"notify b stopped working | " + unexpected}},
    };
    for (const auto& scenario : scenarios) {
        // Scenarios share one fixture; only the down flags and the setting are reset, so each
        // scenario starts with announcing on.
        daemon().replace_down(scenario.at_connection);
        daemon().set_notify_on_down(true);
        // notify takes each event of the scenario in order: site changes move the down flags, a
        // removal clears that site's flag, and settings switch announcing.
        for (const auto& ev : scenario.events) daemon::notify(m_app, ev);
        EXPECT_EQ(take_timeline(), scenario.notifications) << scenario.name;
    }
}

// The failed attempt still counts, whatever its outcome, so the second Failed event finds the site
// already down and shows nothing.
TEST_F(RelayRules, ANotificationThatCannotBeShownIsNotRetried) {
    m_platform.fail_operation("notify");
    daemon::notify(m_app, changed(site("web", SiteStatus::Failed)));
    daemon::notify(m_app, changed(site("web", SiteStatus::Failed)));
    // The fake platform records the failed operation too, and the second event adds no further
    // operation.
    EXPECT_EQ(m_platform.operations().size(), 1U) << "one attempt, which failed";
    // The down flag for web is still set after the failed attempt.
    EXPECT_EQ(daemon().exchange_down("web", true), true);
}

// set_connection reports only when the state or the error text differs from the stored connection,
// and then it updates the icon before it sends the event to the main window.
TEST_F(RelayRules, TheConnectionIsReportedOnlyWhenItChangesIconFirst) {
    const std::string not_running = tray(TrayStatus::not_running);
    struct Step {
        ConnectionState state;
        std::optional<std::string> error;
        Timeline shown;
    };
    // The first step equals the default connecting state, so nothing is shown; a repeated Down
    // with the same error is silent, but a new error text is reported; Connecting still shows not
    // running.
    const Step steps[] = {
        {ConnectionState::Connecting, std::nullopt, {}},
        {ConnectionState::Down, "a", {not_running, R"(daemon-connection {"state":"down","error":"a"})"}},
        {ConnectionState::Down, "a", {}},
        {ConnectionState::Down, "b", {not_running, R"(daemon-connection {"state":"down","error":"b"})"}},
        {ConnectionState::Connecting,
         std::nullopt,
         {not_running, R"(daemon-connection {"state":"connecting","error":null})"}},
        {ConnectionState::Connected,
         std::nullopt,
         {tray(TrayStatus::running), R"(daemon-connection {"state":"connected","error":null})"}},
        {ConnectionState::Down,
         "The daemon connection closed",
         {not_running, R"(daemon-connection {"state":"down","error":"The daemon connection closed"})"}},
    };
    // A running mark makes the Connected step show running rather than nothing running.
    daemon().replace_marks({{"web", SiteMark::running}});
    for (const auto& step : steps) {
        daemon::set_connection(m_app, step.state, step.error);
        EXPECT_EQ(take_timeline(), step.shown) << step.error.value_or("-");
        // The stored connection follows every call, whether or not it was reported.
        EXPECT_EQ(daemon().connection(), (daemon::DaemonConnection{step.state, step.error}));
    }
}

TEST(StoppedWorking, TitleAndBodyKeepTheirTextsAsTheyAre) {
    // The notification server reads markup; escaping is the platform's, so the texts stay unchanged here.
    const auto shown = daemon::stopped_working(site("x", SiteStatus::Failed, true, "<b>a&b</b>", "\"quoted\" <i>"));
    // The title is the address followed by the fixed suffix and the body is the problem text, both
    // byte for byte.
    EXPECT_EQ(shown, (daemon::Notification{"<b>a&b</b> stopped working", "\"quoted\" <i>"}));
}

}  // namespace
