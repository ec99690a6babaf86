// The main window is hidden instead of closed and brought back by show_main; the window, run and hand-over events.
#include <atomic>

#include "shell/main_window.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace rulvo_desktop_test;
using rulvo_platform::CloseResponse;
using rulvo_platform::WindowEvent;
using rulvo_platform::WindowEventKind;
namespace shell = rulvo_desktop_lib::shell;

// The exact message main's "navigate" listener receives each time the settings route is sent.
const std::string navigate_settings = R"({"event":"navigate","payload":{"to":"/?dialog=settings"}})";

class MainWindowTest : public ShellTest {
protected:
    MainWindowTest() {
        // The popover reads time from this counter, so tests set exact values and compare
        // hidden_at_ms against them.
        shell::popover::set_clock([this] { return now.load(); });
    }

    void hide_main() {
        ASSERT_TRUE(fake.hide_window("main"));
        // Clearing the recorded operations after hiding leaves only what the call under test does.
        fake.clear_operations();
    }

    std::atomic<std::uint64_t> now{1'000'000};
};

TEST_F(MainWindowTest, ClosingMainHidesItAndKeepsTheApplicationRunning) {
    start();
    // Answering prevent keeps the window object alive and no exit code is set, so the application
    // keeps running.
    EXPECT_EQ(fake.user_closes("main"), CloseResponse::prevent);
    ASSERT_NE(fake.window("main"), nullptr);
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_FALSE(fake.exit_code().has_value());
    // Only the main window's close is turned into a hide.
    EXPECT_EQ(fake.user_closes("menubar"), CloseResponse::allow);
}

TEST_F(MainWindowTest, ShowMainUnminimisesShowsAndFocusesInThatOrder) {
    start();
    hide_main();
    shell::show_main(app, std::nullopt);
    // operations_named keeps only these three names, so this list is also the order show_main
    // issued them in.
    EXPECT_EQ(operations_named({"unminimize_window", "show_window", "focus_window"}),
              (Lines{"unminimize_window main", "show_window main", "focus_window main"}));
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_TRUE(fake.window("main")->focused);
}

class ShowMainRefusal : public MainWindowTest, public testing::WithParamInterface<std::string> {};

// Each parameter makes one step fail; show_main still issues all three requests and sends the
// route, so one refused step stops nothing.
TEST_P(ShowMainRefusal, EveryRequestIsMadeAndTheRouteStillSent) {
    start();
    listen("main", "navigate");
    hide_main();
    fake.fail_operation(GetParam());
    shell::show_main(app, "/?dialog=settings");
    EXPECT_EQ(operations_named({"unminimize_window", "show_window", "focus_window"}),
              (Lines{"unminimize_window main", "show_window main", "focus_window main"}));
    EXPECT_EQ(delivered("main"), Lines{navigate_settings});
}

INSTANTIATE_TEST_SUITE_P(EachStep, ShowMainRefusal,
                         testing::Values("unminimize_window", "show_window", "focus_window"));

TEST_F(MainWindowTest, ARouteIsSentToMainOnlyAndEveryTime) {
    start();
    listen("main", "navigate");
    listen("menubar", "navigate");
    shell::show_main(app, "/?dialog=settings");
    shell::show_main(app, "/?dialog=settings");
    shell::show_main(app, std::nullopt);
    // The same route sent twice is delivered twice; nullopt sends nothing, and menubar gets
    // nothing although it listens.
    EXPECT_EQ(delivered("main"), (Lines{navigate_settings, navigate_settings}));
    EXPECT_TRUE(delivered("menubar").empty());
}

TEST_F(MainWindowTest, OnlyAppPathsAreSentAsRoutes) {
    start();
    listen("main", "navigate");
    // A protocol-relative path, a full URL, an empty string, a query without a leading slash and a
    // script scheme are all refused; of the routes here only "/" is sent.
    for (const std::string route :
         {"//evil.example/x", "https://evil.example/", "", "?dialog=settings", "javascript:1"}) {
        SCOPED_TRACE(route);
        // Hiding before each case lets the visibility check prove the window is shown even when
        // the route is dropped.
        hide_main();
        shell::show_main(app, route);
        // The window is shown all the same; only the navigation is dropped.
        EXPECT_TRUE(fake.window("main")->visible);
    }
    EXPECT_TRUE(delivered("main").empty());
    shell::show_main(app, "/");
    EXPECT_EQ(delivered("main"), (Lines{R"({"event":"navigate","payload":{"to":"/"}})"}));
}

TEST_F(MainWindowTest, ShowMainHidesThePopoverAndRecordsWhen) {
    start();
    ASSERT_TRUE(fake.show_panel("menubar"));
    // Set before show_main, so hiding the popover records exactly this time.
    now = 5'000'000;
    shell::show_main(app, std::nullopt);
    EXPECT_FALSE(fake.window("menubar")->visible);
    EXPECT_EQ(shell::popover::hidden_at_ms(), 5'000'000U);
}

TEST_F(MainWindowTest, LosingFocusHidesThePopoverOnly) {
    start();
    ASSERT_TRUE(fake.show_panel("menubar"));
    // Main losing focus leaves the popover up; only the menubar's own focus loss hides it and
    // records the clock.
    fake.window_changes({"main", WindowEventKind::focus_lost, false});
    EXPECT_TRUE(fake.window("menubar")->visible);
    EXPECT_TRUE(fake.window("main")->visible);

    now = 7'000'000;
    fake.window_changes({"menubar", WindowEventKind::focus_lost, false});
    EXPECT_FALSE(fake.window("menubar")->visible);
    EXPECT_EQ(shell::popover::hidden_at_ms(), 7'000'000U);
}

TEST_F(MainWindowTest, ReopenShowsMain) {
    start();
    hide_main();
    fake.system_reopens();
    EXPECT_TRUE(fake.window("main")->visible);
}

TEST_F(MainWindowTest, ALaterLaunchShowsMainThroughTheMainLoopWhateverItsArguments) {
    start({"rulvo-desktop", "--hidden"});
    ASSERT_FALSE(fake.window("main")->visible);
    // Although the later launch also asks for --hidden, main is shown, but only once the queued
    // task runs.
    fake.hand_over({"rulvo-desktop", "--hidden"}, "/elsewhere");
    // Handed to the loop, not run inside the hand-over.
    EXPECT_FALSE(fake.window("main")->visible);
    // run_pending returns how many queued tasks ran; exactly one, the show.
    EXPECT_EQ(fake.run_pending(), 1U);
    EXPECT_EQ(operations_named({"unminimize_window", "show_window", "focus_window"}),
              (Lines{"unminimize_window main", "show_window main", "focus_window main"}));
    EXPECT_TRUE(fake.window("main")->focused);
}

TEST_F(MainWindowTest, TheExitEventTakesTheDownloadedUpdate) {
    start();
    auto& pending = app.state<rulvo_desktop_lib::updater::PendingUpdate>();
    pending.ready = rulvo_desktop_lib::updater::ReadyUpdate{handle_of("1.2.0"), {1, 2, 3}};
    // Exiting with code 0 empties pending.ready, so the exit path takes the downloaded update.
    fake.exit(0);
    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_FALSE(pending.ready.has_value());
}

class FullScreenTest : public MainWindowTest {
protected:
    void enter_full_screen() {
        start();
        // A full-screen event marks main as full screen; operations are cleared afterwards so only
        // the close's requests are checked.
        fake.window_changes({"main", WindowEventKind::full_screen_changed, true});
        fake.clear_operations();
    }
    void leaves_full_screen(const std::string& label) {
        fake.window_changes({label, WindowEventKind::full_screen_changed, false});
    }
};

TEST_F(FullScreenTest, ClosingInFullScreenLeavesItThenHides) {
    enter_full_screen();
    EXPECT_EQ(fake.user_closes("main"), CloseResponse::prevent);
    // Only leaving full screen is requested; the hide waits for the platform's notice that it has
    // ended.
    EXPECT_EQ(operations_named({"set_full_screen", "hide_window"}), (Lines{"set_full_screen main off"}));
    EXPECT_TRUE(fake.window("main")->visible);

    leaves_full_screen("main");
    // The hide comes after the notice, through the loop.
    EXPECT_TRUE(fake.window("main")->visible);
    // The notice queues the hide, so it happens only when the loop runs, and the wait is then
    // over.
    fake.run_pending();
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_FALSE(shell::full_screen::waiting());
}

TEST_F(FullScreenTest, ShowingMainBeforeTheExitCancelsTheHide) {
    enter_full_screen();
    fake.user_closes("main");
    // show_main between the close and the notice cancels the waiting hide, so main is still
    // visible after the loop runs.
    shell::show_main(app, std::nullopt);
    leaves_full_screen("main");
    fake.run_pending();
    EXPECT_TRUE(fake.window("main")->visible);
}

TEST_F(FullScreenTest, TwoClosesLeaveOneWaitAndOneHide) {
    enter_full_screen();
    fake.user_closes("main");
    fake.user_closes("main");
    leaves_full_screen("main");
    leaves_full_screen("main");
    // A second close while already waiting does not add a wait; two notices still queue a single
    // task and one hide_window.
    EXPECT_EQ(fake.run_pending(), 1U);
    EXPECT_EQ(operations_named({"hide_window"}), (Lines{"hide_window main"}));
}

TEST_F(FullScreenTest, AnotherWindowLeavingFullScreenHidesNothing) {
    enter_full_screen();
    fake.user_closes("main");
    // A notice from menubar does not match the waiting window, so main stays visible and the wait
    // remains.
    leaves_full_screen("menubar");
    fake.run_pending();
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_TRUE(shell::full_screen::waiting());
}

TEST_F(FullScreenTest, WhenTheQuestionFailsTheWindowIsHiddenAtOnce) {
    enter_full_screen();
    // When asking whether main is in full screen fails, the close hides it at once and nothing
    // waits.
    fake.fail_operation("is_full_screen");
    fake.user_closes("main");
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_FALSE(shell::full_screen::waiting());
}

}  // namespace
