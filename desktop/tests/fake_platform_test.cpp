/*
 * Tests FakePlatform by driving its public calls and checking what it records: the ordered log of
 * operations, the events it passes to the handlers, the failures injected into it, and how it runs
 * work posted from other threads. Each test builds a new FakePlatform from config(). As the
 * expected logs show, run() creates the "main" and "menubar" windows before it calls its callback.
 * A call made on another thread waits until the main thread calls run_pending(), and it fails once
 * exit() has ended the loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "context.hpp"
#include "rulvo_platform/fake_platform.hpp"

namespace {

using namespace rulvo_platform;
using Lines = std::vector<std::string>;

// Every test uses the same shell settings; the logged operations show they name the two windows
// that run() creates, "main" and "menubar".
ShellConfig config() { return rulvo_desktop_lib::run::inner().shell; }

Menu sample_menu() {
    return Menu{{MenuAction{"open", "Open Rulvo", true, std::nullopt}, MenuSeparator{},
                 MenuAction{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"}}};
}

// The icon holds 36 * 36 * 4 = 5184 bytes, one RGBA pixel for each of its 36 by 36 points;
// ChecksArgumentsBeforeTheBackend cuts it to 10 bytes so the sizes no longer match.
StatusItemSpec sample_status_item() {
    return StatusItemSpec{"rulvo",       Icon{std::vector<std::uint8_t>(36 * 36 * 4), 36, 36},
                          true,          "Rulvo: not running",
                          sample_menu(), false};
}

TEST(FakePlatform, RecordsEveryOperationInOrder) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run([&]() -> Result<void> {
        if (auto created = fake.create_status_item(sample_status_item()); !created) return created;
        return fake.prepare_panel("menubar");
    }));
    ASSERT_TRUE(fake.hide_window("main"));
    ASSERT_TRUE(fake.set_status_tooltip("rulvo", "Rulvo: running"));
    ASSERT_TRUE(fake.notify("site.local stopped working", "It stopped unexpectedly."));
    ASSERT_TRUE(fake.show_panel("menubar"));
    fake.exit(0);

    // The log lists each call with its arguments, after the two window creations from run();
    // notify joins its title and body with " | ".
    EXPECT_EQ(fake.operations(),
              (Lines{"create_window main", "create_window menubar", "create_status_item rulvo", "prepare_panel menubar",
                     "hide_window main", "set_status_tooltip rulvo Rulvo: running",
                     "notify site.local stopped working | It stopped unexpectedly.", "show_panel menubar", "exit 0"}));
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_TRUE(fake.window("menubar")->visible && fake.window("menubar")->focused);
    EXPECT_EQ(fake.status_item("rulvo")->definition.menu, sample_menu());
    EXPECT_EQ(fake.exit_code(), 0);
}

TEST(FakePlatform, DeliversRunWindowTrayAndMenuEventsToTheHandlers) {
    FakePlatform fake(config());
    std::vector<std::string> seen;
    fake.set_run_event_handler(
        [&](RunEvent event) { seen.push_back("run " + std::to_string(static_cast<int>(event))); });
    fake.set_window_event_handler([&](const WindowEvent& event) {
        seen.push_back("window " + event.label);
        return event.label == "main" ? CloseResponse::prevent : CloseResponse::allow;
    });
    fake.set_tray_event_handler([&](const std::string& id, const TrayEvent& event) {
        seen.push_back("tray " + id + " " + std::to_string(event.rect.x));
    });
    fake.set_menu_handler([&](const std::string& item, const std::string&) { seen.push_back("menu " + item); });
    ASSERT_TRUE(fake.run(nullptr));
    // A handler that answers prevent keeps the window, while allow removes it, as the has_window
    // checks after each close show.
    EXPECT_EQ(fake.user_closes("main"), CloseResponse::prevent);
    EXPECT_TRUE(fake.has_window("main"));
    EXPECT_EQ(fake.user_closes("menubar"), CloseResponse::allow);
    EXPECT_FALSE(fake.has_window("menubar"));
    fake.user_clicks_status_item("rulvo", TrayEvent{TrayEventKind::click, MouseButton::left, ButtonState::up,
                                                    TrayRect{1200, 0, 36, 24, RectUnits::physical}});
    fake.user_chooses_menu_item("quit", "rulvo");
    fake.system_reopens();
    fake.exit(3);
    // Run events are logged as their enum values: 0 when run() starts, 2 for system_reopens, 1 for
    // exit. The tray x reads 1200.000000 because std::to_string prints a floating value with six
    // decimals.
    EXPECT_EQ(seen, (Lines{"run 0", "window main", "window menubar", "tray rulvo 1200.000000", "menu quit", "run 2",
                           "run 1"}));
    EXPECT_EQ(fake.exit_code(), 3);
}

TEST(FakePlatform, FailsTheNamedOperationOnly) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));
    fake.fail_operation("focus_window");
    EXPECT_TRUE(fake.unminimize_window("main"));
    const auto refused = fake.focus_window("main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "injected failure of focus_window main");
    EXPECT_TRUE(fake.show_window("main"));
}

TEST(FakePlatform, FailsTheNthOperationAtEveryStepOfAFlow) {
    // The flow a status-item set-up takes; each step in turn is made to fail.
    auto flow = [](FakePlatform& fake) -> Result<void> {
        if (auto r = fake.create_status_item(sample_status_item()); !r) return r;
        if (auto r = fake.prepare_panel("menubar"); !r) return r;
        return fake.hide_window("main");
    };
    // fail_at counts logged operations from 0. run()'s two window creations are 0 and 1, and the
    // flow's three calls are 2 to 4. Failing step n therefore stops the run with n + 1 operations
    // logged, while fail_at(5) falls past all five, so that run succeeds.
    for (std::size_t failing = 0; failing < 5; ++failing) {
        FakePlatform fake(config());
        fake.fail_at(failing);
        const auto result = fake.run([&] { return flow(fake); });
        ASSERT_FALSE(result) << "step " << failing;
        EXPECT_TRUE(result.error().message.starts_with("injected failure of ")) << result.error().message;
        EXPECT_EQ(fake.operations().size(), failing + 1);
    }
    FakePlatform fake(config());
    fake.fail_at(5);
    EXPECT_TRUE(fake.run([&] { return flow(fake); }));
}

TEST(FakePlatform, RunsMainThreadWorkInlineOnTheMainThreadAndOnDemandFromWorkers) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));

    bool ran_inline = false;
    fake.post_to_main([&] { ran_inline = true; });
    EXPECT_TRUE(ran_inline);
    EXPECT_EQ(fake.pending(), 0u);

    // From a worker the call waits until the main thread runs the posted work.
    std::atomic<bool> answered = false;
    Result<void> from_worker;
    std::thread worker([&] {
        from_worker = fake.hide_window("main");
        answered = true;
    });
    while (fake.pending() == 0) std::this_thread::yield();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(fake.operations().back() == "hide_window main");
    EXPECT_EQ(fake.run_pending(), 1u);
    worker.join();
    EXPECT_TRUE(from_worker);
    EXPECT_EQ(fake.operations().back(), "hide_window main");
}

TEST(FakePlatform, AnswersWorkersWithAFailureOnceTheLoopHasEnded) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));
    Result<bool> from_worker;
    std::thread worker([&] { from_worker = fake.is_window_visible("main"); });
    while (fake.pending() == 0) std::this_thread::yield();
    // Ending the loop while the worker still waits answers the worker with a failure instead of
    // leaving it blocked.
    fake.exit(0);
    worker.join();
    ASSERT_FALSE(from_worker);
    EXPECT_EQ(from_worker.error().message, "the main loop has ended");
}

TEST(FakePlatform, ChecksArgumentsBeforeTheBackend) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));
    // Clear the two window creations so that the final check proves the refused calls below logged
    // nothing.
    fake.clear_operations();
    auto broken = sample_status_item();
    broken.icon.rgba.resize(10);
    EXPECT_FALSE(fake.create_status_item(std::move(broken)));
    // The three bad arguments here are a short icon buffer, a width of 0 and an empty privileged
    // command.
    EXPECT_FALSE(fake.set_size("menubar", {0, 100}));
    EXPECT_FALSE(fake.run_privileged({}));
    EXPECT_TRUE(fake.operations().empty());
}

TEST(FakePlatform, MissingWindowsAndItemsAreFailures) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));
    EXPECT_FALSE(fake.show_window("settings"));
    EXPECT_FALSE(fake.set_status_tooltip("rulvo", "x"));
    EXPECT_FALSE(fake.has_status_item("rulvo"));
    // show_panel only works on a window that prepare_panel has set up.
    EXPECT_FALSE(fake.show_panel("main"));  // not prepared as a panel
}

TEST(FakePlatform, RestartEndsTheLoopAndAsksForANewStart) {
    FakePlatform fake(config());
    ASSERT_TRUE(fake.run(nullptr));
    fake.restart();
    EXPECT_TRUE(fake.restart_requested());
    EXPECT_EQ(fake.exit_code(), 0);
    // restart() logs its own entry and then ends the loop as exit(0) would.
    EXPECT_EQ(fake.operations(), (Lines{"create_window main", "create_window menubar", "restart", "exit 0"}));
}

TEST(FakePlatform, SingleInstanceHandsOverOrListens) {
    FakePlatform fake(config());
    std::vector<std::string> handed;
    const auto role = fake.single_instance(
        {"rulvo-desktop"}, "/home", [&](std::vector<std::string> args, std::string) { handed = std::move(args); });
    ASSERT_TRUE(role);
    EXPECT_EQ(*role, InstanceRole::primary);
    fake.hand_over({"rulvo-desktop", "--hidden"}, "/tmp");
    EXPECT_EQ(handed, (Lines{"rulvo-desktop", "--hidden"}));

    FakePlatform second(config());
    // With another instance running, single_instance returns handed_over even with empty arguments
    // and no callback.
    second.set_other_instance_running(true);
    EXPECT_EQ(second.single_instance({}, "/", nullptr), InstanceRole::handed_over);
}

}  // namespace
