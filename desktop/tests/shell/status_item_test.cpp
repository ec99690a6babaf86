// The status item: its creation, the four icon states, the menu layouts and the menu's items.
#include <future>
#include <thread>

#include "shell/main_window.hpp"
#include "shell_fixture.hpp"
#include "tray/apply.hpp"
#include "tray/png.hpp"
#include "tray/tray_status.hpp"

namespace {

using namespace rulvo_desktop_test;
using rulvo_desktop_lib::tray::TrayStatus;
using rulvo_desktop_lib::updater::ReadyUpdate;
using rulvo_desktop_lib::updater::UpdateHandle;
using rulvo_platform::Menu;
using rulvo_platform::MenuAction;
using rulvo_platform::MenuSeparator;
namespace shell = rulvo_desktop_lib::shell;
namespace tray = rulvo_desktop_lib::tray;

// Each loop below walks this array, so the distinctness, decoding and apply checks cover only the
// states listed here. A new TrayStatus value must be added here or those tests never see it.
constexpr TrayStatus all_states[] = {TrayStatus::nothing_running, TrayStatus::running, TrayStatus::needs_attention,
                                     TrayStatus::not_running};

// These expected entries are compared whole against the item's menu. Any change in the shell to an
// entry's id, text, flag or last field breaks every layout test that uses them.
const MenuAction open_item{"open", "Open Rulvo", true, std::nullopt};
const MenuAction quit_item{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"};

// Dereferences the decode result without checking it. This is sound only because
// FourDistinctTemplateImagesOf36Pixels asserts that every state's PNG decodes.
rulvo_platform::Icon icon_of(TrayStatus status) { return *tray::decode_png(tray::icon_png(status)); }

class StatusItemTest : public ShellTest {
protected:
    // Reads the fake platform's record of the status item with id "rulvo" and dereferences it
    // unchecked, so call it only after start() has run the shell setup.
    const rulvo_platform::StatusItemSpec& item() const { return fake.status_item("rulvo")->definition; }
    // This is the app's shared PendingUpdate, the same object that offer_update and the menu
    // handlers read. Tests write its found and ready fields directly to choose a menu layout.
    rulvo_desktop_lib::updater::PendingUpdate& pending() {
        return app.state<rulvo_desktop_lib::updater::PendingUpdate>();
    }
};

// For each state the icon must decode to 36x36 with black RGB and more than 50 pixels of nonzero
// alpha. It must also differ from every earlier icon, so four states give six pairwise
// comparisons.
TEST(TrayIcons, FourDistinctTemplateImagesOf36Pixels) {
    std::vector<rulvo_platform::Icon> icons;
    for (const TrayStatus status : all_states) {
        SCOPED_TRACE(static_cast<int>(status));
        auto icon = tray::decode_png(tray::icon_png(status));
        ASSERT_TRUE(icon) << icon.error().message;
        EXPECT_EQ(icon->width, 36U);
        EXPECT_EQ(icon->height, 36U);
        std::size_t drawn = 0;
        // The buffer is RGBA, four bytes per pixel, so `at / 4` is the pixel index printed on
        // failure.
        for (std::size_t at = 0; at < icon->rgba.size(); at += 4) {
            // Every pixel is black; the picture is in the alpha channel.
            EXPECT_EQ(icon->rgba[at] | icon->rgba[at + 1] | icon->rgba[at + 2], 0) << "pixel " << at / 4;
            // Only alpha decides whether a pixel is drawn. Requiring more than 50 such pixels
            // rejects an icon that decodes but is blank or nearly blank.
            if (icon->rgba[at + 3] != 0) ++drawn;
        }
        // Any icon with 50 or fewer drawn pixels fails here.
        EXPECT_GT(drawn, 50U);
        // Compares against every icon kept so far, not only the previous one, so no two of the
        // four states may share pixels.
        for (const auto& earlier : icons) EXPECT_NE(earlier.rgba, icon->rgba);
        icons.push_back(std::move(*icon));
    }
}

TEST(TrayIcons, TooltipsByState) {
    EXPECT_EQ(tray::tooltip(TrayStatus::nothing_running), "Rulvo: nothing running");
    EXPECT_EQ(tray::tooltip(TrayStatus::running), "Rulvo: running");
    EXPECT_EQ(tray::tooltip(TrayStatus::needs_attention), "Rulvo: needs attention");
    EXPECT_EQ(tray::tooltip(TrayStatus::not_running), "Rulvo: not running");
}

// Both bytes without a PNG signature and an empty span must give a failed result rather than an
// icon.
TEST(TrayIcons, AnImageThatIsNoPngDoesNotDecode) {
    const std::uint8_t bytes[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(tray::decode_png(bytes));
    EXPECT_FALSE(tray::decode_png({}));
}

// With the default arguments, setup shows the main window. The item starts in the not_running
// state with Open, separator and Quit, and its menu does not open on a left click.
TEST_F(StatusItemTest, SetUpNotRunningWithOpenAndQuit) {
    start();
    EXPECT_EQ(item().icon, icon_of(TrayStatus::not_running));
    EXPECT_TRUE(item().icon_is_template);
    EXPECT_EQ(item().tooltip, "Rulvo: not running");
    EXPECT_FALSE(item().menu_on_left_click);
    EXPECT_EQ(item().menu, (Menu{{open_item, MenuSeparator{}, quit_item}}));
    EXPECT_TRUE(fake.window("main")->visible);
}

// The window is hidden only when some argument equals "--hidden" exactly. Position does not
// matter, but any suffix, prefix or case change counts as no match.
TEST_F(StatusItemTest, OnlyTheExactHiddenArgumentHidesMain) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"rulvo-desktop"}, false},
        {{"rulvo-desktop", "--hidden"}, true},
        {{"--hidden"}, true},  // the program path counts too
        {{"rulvo-desktop", "x", "--hidden", "y"}, true},
        {{"rulvo-desktop", "--hidden=1"}, false},
        {{"rulvo-desktop", "--hiddenx"}, false},
        {{"rulvo-desktop", "--HIDDEN"}, false},
        {{"rulvo-desktop", "-hidden"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Each case builds its own FakePlatform and App, so window visibility cannot leak from the
        // fixture's started app or from an earlier case.
        rulvo_platform::FakePlatform other(rulvo_desktop_lib::run::inner().shell);
        rulvo_desktop_lib::App handle(other, runtime, rulvo_desktop_lib::run::inner());
        handle.set_args(c.args);
        ASSERT_TRUE(other.run([&] { return shell::setup(handle); }));
        EXPECT_EQ(other.window("main")->visible, !c.hidden);
    }
}

// Each named platform operation is made to fail in turn, and setup must return that failure.
// "--hidden" is passed so the hide_window step is reached at all.
TEST_F(StatusItemTest, EachStepOfSetupCanFailIt) {
    for (const std::string step : {"create_status_item", "prepare_panel", "hide_window"}) {
        SCOPED_TRACE(step);
        rulvo_platform::FakePlatform other(rulvo_desktop_lib::run::inner().shell);
        rulvo_desktop_lib::App handle(other, runtime, rulvo_desktop_lib::run::inner());
        handle.set_args({"rulvo-desktop", "--hidden"});
        other.fail_operation(step);
        const auto ran = other.run([&] { return shell::setup(handle); });
        ASSERT_FALSE(ran);
        // `rfind(x, 0) == 0` is a starts-with check: the message may carry more after the injected
        // text.
        EXPECT_EQ(ran.error().message.rfind("injected failure of " + step, 0), 0U) << ran.error().message;
    }
}

// apply does not skip unchanged states. Two identical calls record four operations, icon then
// tooltip each time.
TEST_F(StatusItemTest, ApplySetsIconTemplateAndTooltipEveryTime) {
    start();
    for (const TrayStatus status : all_states) {
        tray::apply(app, status);
        EXPECT_EQ(item().icon, icon_of(status));
        EXPECT_TRUE(item().icon_is_template);
        EXPECT_EQ(item().tooltip, tray::tooltip(status));
    }
    fake.clear_operations();
    tray::apply(app, TrayStatus::needs_attention);
    tray::apply(app, TrayStatus::needs_attention);
    EXPECT_EQ(fake.operations(),
              (Lines{"set_status_icon rulvo 36x36 template", "set_status_tooltip rulvo Rulvo: needs attention",
                     "set_status_icon rulvo 36x36 template", "set_status_tooltip rulvo Rulvo: needs attention"}));
}

// A refused icon must not stop apply: the tooltip is still set afterwards.
TEST_F(StatusItemTest, ApplyGoesOnWhenTheIconIsRefused) {
    start();
    fake.fail_operation("set_status_icon");
    tray::apply(app, TrayStatus::running);
    EXPECT_EQ(item().tooltip, "Rulvo: running");
}

// apply from another thread posts the change to the main thread and blocks until it runs there.
TEST_F(StatusItemTest, ApplyFromAWorkerWaitsForTheMainThread) {
    start();
    std::promise<void> done;
    std::thread worker([&] {
        tray::apply(app, TrayStatus::running);
        done.set_value();
    });
    auto finished = done.get_future();
    // The worker waits for the main thread, which here is the test's: the change is made by run_pending.
    ASSERT_TRUE(fake.wait_for_posted(std::chrono::seconds(5)));
    // A zero wait proves the worker is still blocked before the posted task runs.
    EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Exactly one posted task, the status change, is pending. Running it releases the worker.
    EXPECT_EQ(fake.run_pending(), 1U);
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    worker.join();
    EXPECT_EQ(item().tooltip, "Rulvo: running");
}

// `fake.run({})` runs the loop without setup, so no status item exists. Both calls must then
// record no platform operation at all.
TEST_F(StatusItemTest, BeforeSetupApplyAndOfferDoNothing) {
    ASSERT_TRUE(fake.run({}));
    fake.clear_operations();
    tray::apply(app, TrayStatus::running);
    shell::offer_update(app);
    EXPECT_TRUE(fake.operations().empty());
}

// The top entry follows the pending state: "found" offers "Update to X…", and "ready" offers
// "Restart to Update (X)". When both are set, ready wins even when found names a newer version.
TEST_F(StatusItemTest, MenuLayoutsFollowTheOffer) {
    struct Case {
        std::string name;
        std::optional<UpdateHandle> found;
        std::optional<ReadyUpdate> ready;
        Menu menu;
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, Menu{{open_item, MenuSeparator{}, quit_item}}},
        {"found", handle_of("1.2.0"), std::nullopt,
         Menu{{MenuAction{"update", "Update to 1.2.0\u2026", true, std::nullopt}, MenuSeparator{}, open_item,
               MenuSeparator{}, quit_item}}},
        {"downloaded", std::nullopt, ReadyUpdate{handle_of("1.2.0"), {}},
         Menu{{MenuAction{"restart_update", "Restart to Update (1.2.0)", true, std::nullopt}, MenuSeparator{},
               open_item, MenuSeparator{}, quit_item}}},
        {"both_downloaded_wins", handle_of("1.3.0"), ReadyUpdate{handle_of("1.2.0"), {}},
         Menu{{MenuAction{"restart_update", "Restart to Update (1.2.0)", true, std::nullopt}, MenuSeparator{},
               open_item, MenuSeparator{}, quit_item}}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pending().found = c.found;
        pending().ready = c.ready;
        shell::offer_update(app);
        EXPECT_EQ(item().menu, c.menu);
    }
    // Discarding the download brings back what the last check found.
    pending().found = handle_of("1.3.0");
    pending().ready.reset();
    shell::offer_update(app);
    EXPECT_EQ(std::get<MenuAction>(item().menu.entries.front()).text, "Update to 1.3.0\u2026");
}

// When set_status_menu fails, offer_update leaves the item's earlier menu in place instead of
// clearing it.
TEST_F(StatusItemTest, ARefusedMenuReplacementKeepsTheOldMenu) {
    start();
    pending().found = handle_of("1.2.0");
    fake.fail_operation("set_status_menu");
    shell::offer_update(app);
    EXPECT_EQ(item().menu, (Menu{{open_item, MenuSeparator{}, quit_item}}));
}

// An unknown item id records no operation, and "open" shows the hidden main window.
TEST_F(StatusItemTest, OpenShowsMainAndUnknownItemsAreIgnored) {
    start();
    ASSERT_TRUE(fake.hide_window("main"));
    fake.clear_operations();
    fake.user_chooses_menu_item("nothing", "rulvo");
    EXPECT_TRUE(fake.operations().empty());
    fake.user_chooses_menu_item("open", "rulvo");
    EXPECT_TRUE(fake.window("main")->visible);
}

// Choosing "update" with nothing found neither shows the window nor sends an event. Once found is
// set, it shows main and sends update-requested with the version to both the main and menubar
// listeners.
TEST_F(StatusItemTest, UpdateShowsMainAndAsksForTheUpdateOnlyWhenACheckFoundOne) {
    start();
    listen("main", "update-requested");
    listen("menubar", "update-requested");
    ASSERT_TRUE(fake.hide_window("main"));
    fake.user_chooses_menu_item("update", "rulvo");
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_TRUE(fake.delivered_events().empty());
    pending().found = handle_of("1.2.0");
    fake.user_chooses_menu_item("update", "rulvo");
    EXPECT_TRUE(fake.window("main")->visible);
    const std::string requested = R"({"event":"update-requested","payload":{"version":"1.2.0"}})";
    EXPECT_EQ(delivered("main"), Lines{requested});
    EXPECT_EQ(delivered("menubar"), Lines{requested});
}

// The daemon must no longer be allowed to start once quit has run, and the exit code is 0.
TEST_F(StatusItemTest, QuitExitsThroughTheLoopWithStatusZero) {
    start();
    fake.user_chooses_menu_item("quit", "rulvo");
    // The quit task runs on the runtime and hands the exit to the main loop.
    ASSERT_TRUE(fake.wait_for_posted(std::chrono::seconds(5)));
    fake.run_pending();
    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_FALSE(app.state<rulvo_desktop_lib::daemon::Daemon>().starts_allowed());
}

// The restart runs as a posted main-thread task. Afterwards a restart is requested and the ready
// download is cleared.
TEST_F(StatusItemTest, RestartToUpdateRestarts) {
    start();
    pending().ready = ReadyUpdate{handle_of("1.2.0"), {1}};
    fake.user_chooses_menu_item("restart_update", "rulvo");
    ASSERT_TRUE(fake.wait_for_posted(std::chrono::seconds(5)));
    fake.run_pending();
    EXPECT_TRUE(fake.restart_requested());
    EXPECT_FALSE(pending().ready.has_value());
}

}  // namespace
