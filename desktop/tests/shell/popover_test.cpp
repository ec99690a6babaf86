// The popover: its panel settings, the click kinds, the debounce and the placement under the status item.
#include <atomic>

#include "shell_fixture.hpp"

namespace {

using namespace rulvo_desktop_test;
using rulvo_platform::ButtonState;
using rulvo_platform::Monitor;
using rulvo_platform::MouseButton;
using rulvo_platform::PhysicalPosition;
using rulvo_platform::RectUnits;
using rulvo_platform::TrayEvent;
using rulvo_platform::TrayEventKind;
using rulvo_platform::TrayRect;
namespace popover = rulvo_desktop_lib::shell::popover;

// A monitor whose work area starts below a 24-pixel panel at the top.
Monitor monitor_at(std::int32_t x, std::uint32_t width, std::uint32_t height, double scale = 1.0) {
    const auto panel = static_cast<std::int32_t>(24 * scale);
    return Monitor{"m",  {x, 0}, {width, height}, {x, panel}, {width, height - static_cast<std::uint32_t>(panel)},
                   scale};
}

TrayEvent click(MouseButton button, ButtonState state, TrayRect rect = {1000, 0, 24, 24, RectUnits::physical}) {
    return TrayEvent{TrayEventKind::click, button, state, rect};
}

class PopoverTest : public ShellTest {
protected:
    PopoverTest() {
        popover::set_clock([this] { return now.load(); });
        fake.set_monitors({monitor_at(0, 1920, 1080)});
    }

    void tray(const TrayEvent& event) { fake.user_clicks_status_item("rulvo", event); }
    void left_click(TrayRect rect = {1000, 0, 24, 24, RectUnits::physical}) {
        tray(click(MouseButton::left, ButtonState::down, rect));
        tray(click(MouseButton::left, ButtonState::up, rect));
    }
    [[nodiscard]] bool popover_shown() const { return fake.window("menubar")->visible; }

    std::atomic<std::uint64_t> now{1'000'000};
};

TEST_F(PopoverTest, PreparedAsAFloatingNonActivatingPanel) {
    start();
    const auto* window = fake.window("menubar");
    EXPECT_TRUE(window->panel);
    EXPECT_EQ(window->level, 25);
    EXPECT_EQ(window->collection_behaviour, 0x151U);
    EXPECT_EQ(window->style & 128U, 128U);
    EXPECT_FALSE(window->visible);
}

TEST_F(PopoverTest, ARefusedStyleLeavesAnActivatingPanelAndStartsAllTheSame) {
    fake.fail_operation("add_panel_style");
    start();
    EXPECT_TRUE(fake.window("menubar")->panel);
    left_click();
    EXPECT_TRUE(popover_shown());
}

TEST_F(PopoverTest, ReleasingTheLeftButtonTogglesAndNothingElseDoes) {
    start();
    tray(click(MouseButton::left, ButtonState::down));
    EXPECT_FALSE(popover_shown());
    tray(click(MouseButton::left, ButtonState::up));
    EXPECT_TRUE(popover_shown());
    EXPECT_TRUE(fake.window("menubar")->focused);

    now += 1000;
    tray(click(MouseButton::right, ButtonState::up));
    tray(click(MouseButton::middle, ButtonState::up));
    for (const auto kind : {TrayEventKind::enter, TrayEventKind::move, TrayEventKind::leave}) {
        tray(TrayEvent{kind, MouseButton::left, ButtonState::up, {}});
    }
    EXPECT_TRUE(popover_shown());

    tray(click(MouseButton::left, ButtonState::up));
    EXPECT_FALSE(popover_shown());
    EXPECT_EQ(popover::hidden_at_ms(), now.load());
}

TEST_F(PopoverTest, EveryEventButADoubleClickRecordsTheRectangle) {
    start();
    const TrayRect right{300, 2, 20, 20, RectUnits::logical};
    tray(click(MouseButton::right, ButtonState::down, right));
    EXPECT_EQ(popover::tray_rect(), right);
    tray(
        TrayEvent{TrayEventKind::double_click, MouseButton::left, ButtonState::down, {1, 1, 1, 1, RectUnits::logical}});
    EXPECT_EQ(popover::tray_rect(), right);
    EXPECT_FALSE(popover_shown());
}

TEST_F(PopoverTest, AClickWithin250MsOfAHideIsIgnored) {
    struct Case {
        std::uint64_t after_ms;
        bool opens;
    };
    start();
    for (const Case c : {Case{0, false}, Case{249, false}, Case{250, true}, Case{5000, true}}) {
        SCOPED_TRACE(c.after_ms);
        now += 1000;
        if (!popover_shown()) left_click();
        ASSERT_TRUE(popover_shown());
        // Losing the focus hides it, as pressing on the status item does first.
        fake.window_changes({"menubar", rulvo_platform::WindowEventKind::focus_lost, false});
        ASSERT_FALSE(popover_shown());
        now += c.after_ms;
        left_click();
        EXPECT_EQ(popover_shown(), c.opens);
    }
}

TEST_F(PopoverTest, AClockSetBackCountsAsNoTimeElapsed) {
    start();
    left_click();
    now += 1000;
    left_click();  // hides
    ASSERT_FALSE(popover_shown());
    now -= 60'000;
    left_click();
    EXPECT_FALSE(popover_shown());
}

struct Placement {
    std::string name;
    std::vector<Monitor> monitors;
    TrayRect rect;
    double scale;
    PhysicalPosition expected;
};

class PopoverPlacement : public PopoverTest, public testing::WithParamInterface<Placement> {};

TEST_P(PopoverPlacement, DropsUnderTheItemInsideTheWorkArea) {
    const Placement& p = GetParam();
    fake.set_monitors(p.monitors);
    start();
    fake.set_scale_factor("menubar", p.scale);
    left_click(p.rect);
    EXPECT_TRUE(popover_shown());
    EXPECT_EQ(fake.window("menubar")->position, p.expected);
}

// The popover is 420 logical pixels wide; at scale 2 its outer width is 840 physical pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverPlacement,
    testing::Values(
        // Centred under the item, 6 below it.
        Placement{"centred", {monitor_at(0, 1920, 1080)}, {1000, 0, 24, 24, RectUnits::physical}, 1, {802, 30}},
        // Near the right edge: the right edge ends 8 inside the work area.
        Placement{"right_edge", {monitor_at(0, 1920, 1080)}, {1890, 0, 24, 24, RectUnits::physical}, 1, {1492, 30}},
        Placement{"left_edge", {monitor_at(0, 1920, 1080)}, {0, 0, 24, 24, RectUnits::physical}, 1, {8, 30}},
        // Wider than the work area less 16: the left edge sits 8 inside.
        Placement{"too_wide", {monitor_at(0, 400, 300)}, {200, 0, 24, 24, RectUnits::physical}, 1, {8, 30}},
        // The item's bottom plus 6 above the work area's top: the popover's top is the work area's top.
        Placement{"above_work_area", {monitor_at(0, 1920, 1080)}, {1000, 0, 24, 10, RectUnits::physical}, 1, {802, 24}},
        // No monitor holds the item's centre: centred, 6 below, no clamping.
        Placement{"no_monitor", {monitor_at(0, 1920, 1080)}, {5000, 0, 24, 24, RectUnits::physical}, 1, {4802, 30}},
        // A second monitor to the right: clamped into its own work area.
        Placement{"second_monitor",
                  {monitor_at(0, 1920, 1080), monitor_at(1920, 1280, 1024)},
                  {3180, 0, 24, 24, RectUnits::physical},
                  1,
                  {2772, 30}},
        // A logical rectangle is scaled by the popover window's factor (2), not by the monitor's (1).
        Placement{
            "logical_at_scale_2", {monitor_at(0, 3840, 2160)}, {500, 0, 12, 12, RectUnits::logical}, 2, {592, 36}},
        // Halves round away from zero.
        Placement{"rounding", {monitor_at(0, 1920, 1080)}, {1000, 0, 25, 24, RectUnits::physical}, 1, {803, 30}}),
    [](const testing::TestParamInfo<Placement>& param) { return param.param.name; });

TEST_F(PopoverTest, AFailedPlacementFallsBackToTheTopRightOfTheMonitor) {
    fake.set_monitors({monitor_at(0, 1920, 1080)});
    start();
    fake.fail_operation("scale_factor");
    left_click();
    EXPECT_TRUE(popover_shown());
    // The whole monitor, not its work area: x = 1920 - 420, y = 0.
    EXPECT_EQ(fake.window("menubar")->position, (PhysicalPosition{1500, 0}));
}

TEST_F(PopoverTest, WithoutAMenubarWindowClicksOnlyRecord) {
    auto config = rulvo_desktop_lib::run::inner().shell;
    std::erase_if(config.windows, [](const auto& w) { return w.label == "menubar"; });
    rulvo_platform::FakePlatform other(std::move(config));
    rulvo_desktop_lib::App handle(other, runtime, rulvo_desktop_lib::run::inner());
    handle.manage<rulvo_desktop_lib::updater::PendingUpdate>();
    ASSERT_TRUE(other.run([&] { return rulvo_desktop_lib::shell::setup(handle); }));
    EXPECT_NE(other.status_item("rulvo"), nullptr);
    other.clear_operations();
    other.user_clicks_status_item("rulvo", click(MouseButton::left, ButtonState::up));
    EXPECT_TRUE(other.operations().empty());
    EXPECT_TRUE(popover::tray_rect().has_value());
}

}  // namespace
