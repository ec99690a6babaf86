// The StatusNotifierItem status item against a watcher and a host written here, on the private session bus
// that dbus-run-session gives each test. Clicks and menu choices go to the fake platform's handlers, as
// the GTK backend hands them to its own.
#include "status_notifier.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rulvo_platform/fake_platform.hpp"
#include "sni_host.hpp"

namespace {

using namespace rulvo_platform;
using namespace sni_test;
using Lines = std::vector<std::string>;

// An action without a shortcut, a separator, and an action with a CmdOrCtrl+Q shortcut.
Menu open_quit() {
    return Menu{{MenuAction{"open", "Open Rulvo", true, std::nullopt}, MenuSeparator{},
                 MenuAction{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"}}};
}

// Inserting the separator at the front and then the action before it gives action, separator,
// open, separator, quit.
Menu with_offer(std::string id, std::string text) {
    Menu menu = open_quit();
    menu.entries.insert(menu.entries.begin(), MenuSeparator{});
    menu.entries.insert(menu.entries.begin(), MenuAction{std::move(id), std::move(text), true, std::nullopt});
    return menu;
}

// A black 36-pixel square of one opacity whose first pixel is coloured, so the channel order shows.
Icon icon_of(std::uint8_t alpha) {
    // 36×36 pixels of 4 bytes each in RGBA order, all zero to start.
    Icon icon{std::vector<std::uint8_t>(36 * 36 * 4, 0), 36, 36};
    // Starts at 3 and steps by 4, so only the alpha bytes are set.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) icon.rgba[i] = alpha;
    // Gives the first pixel RGB 10, 20, 30; an ARGB export must then begin alpha, 10, 20, 30.
    icon.rgba[0] = 10;
    icon.rgba[1] = 20;
    icon.rgba[2] = 30;
    return icon;
}

// Always writes "click", whatever the event's kind; the button name is taken from the button's
// enum value.
std::string describe(const TrayEvent& event) {
    static constexpr const char* buttons[] = {"left", "right", "middle"};
    return fmt::format("click {} {} {},{} {}x{} {}", buttons[static_cast<int>(event.button)],
                       event.state == ButtonState::up ? "up" : "down", event.rect.x, event.rect.y, event.rect.width,
                       event.rect.height, event.rect.units == RectUnits::physical ? "physical" : "logical");
}

class StatusNotifier : public testing::Test {
protected:
    void SetUp() override {
        // Without a bus address, none of the peers below could connect.
        if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session (ctest does)";
        }
        // Clicks are recorded as "<id> click …".
        fake.set_tray_event_handler(
            [this](const std::string& id, const TrayEvent& event) { seen.push_back(id + " " + describe(event)); });
        // Choices are recorded as "menu <item> <menu>", where the item passes "rulvo" as the menu.
        fake.set_menu_handler(
            [this](const std::string& item, const std::string& menu) { seen.push_back("menu " + item + " " + menu); });
    }

    // An item whose clicks and menu choices reach the fake platform's handlers.
    std::unique_ptr<StatusNotifierItem> make_item(Menu menu = open_quit()) {
        // Clicks and menu actions go to the fake platform under the id "rulvo", and the point
        // where the item shows its own menu is recorded as text.
        auto item = StatusNotifierItem::create(
            StatusNotifierDefinition{"ai.mondrel.rulvo", "Rulvo", icon_of(255), "Rulvo: not running", std::move(menu)},
            StatusNotifierEvents{[this](const TrayEvent& event) { fake.user_clicks_status_item("rulvo", event); },
                                 [this](const std::string& action) { fake.user_chooses_menu_item(action, "rulvo"); },
                                 [this](int x, int y) { seen.push_back(fmt::format("menu shown at {},{}", x, y)); }});
        if (!item) {
            ADD_FAILURE() << item.error().message;
            return nullptr;
        }
        return std::move(*item);
    }

    // An item registered with `watcher`, and a host that found it there.
    std::pair<std::unique_ptr<StatusNotifierItem>, std::unique_ptr<Host>> registered_item(Watcher& watcher,
                                                                                          Menu menu = open_quit()) {
        auto item = make_item(std::move(menu));
        // Exactly one registered item, so the host's service is surely this item's.
        if (!item || !wait_until([&] { return item->registered(); }) || watcher.items.size() != 1) {
            ADD_FAILURE() << "the item never registered";
            return {nullptr, nullptr};
        }
        // The host addresses the service string exactly as the item registered it.
        auto host = std::make_unique<Host>(watcher.items.front());
        // The menu is exported once the item's bus connection has been handed to the menu server.
        wait_until([&] { return host->menu().front().id != -1; });
        return {std::move(item), std::move(host)};
    }

    FakePlatform fake{ShellConfig{}};
    Lines seen;
};

TEST_F(StatusNotifier, RegistersWithTheWatcherAndAgainWhenTheWatcherRestarts) {
    // There is no watcher yet on this test's private bus.
    EXPECT_FALSE(StatusNotifierItem::watcher_present());
    auto first = std::make_unique<Watcher>();
    ASSERT_TRUE(first->running());
    EXPECT_TRUE(StatusNotifierItem::watcher_present());

    const auto item = make_item();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(wait_until([&] { return item->registered(); }));
    EXPECT_TRUE(item->bus_name().starts_with("org.kde.StatusNotifierItem-")) << item->bus_name();
    EXPECT_EQ(first->items, Lines{item->bus_name()});

    // Closing the watcher's connection drops its name; the item has to notice that and fall back
    // to not registered.
    first->stop();
    ASSERT_TRUE(wait_until([&] { return !item->registered(); }));

    Watcher second;
    ASSERT_TRUE(second.running());
    // The item must register again on its own once the new owner of the name appears.
    ASSERT_TRUE(wait_until([&] { return item->registered(); }));
    EXPECT_EQ(second.items, Lines{item->bus_name()});
    // The new watcher's host finds the item under the name it registered.
    const Host host(second.items.front());
    EXPECT_EQ(host.text_property("Id"), "ai.mondrel.rulvo");
}

TEST_F(StatusNotifier, PropertiesCarryTheIconAndTooltipOfEachState) {
    Watcher watcher;
    ASSERT_TRUE(watcher.running());
    auto [item, host] = registered_item(watcher);
    ASSERT_NE(item, nullptr);

    EXPECT_EQ(host->text_property("Category"), "ApplicationStatus");
    EXPECT_EQ(host->text_property("Id"), "ai.mondrel.rulvo");
    EXPECT_EQ(host->text_property("Title"), "Rulvo");
    EXPECT_EQ(host->text_property("Status"), "Active");
    // The menu object lives at /MenuBar, which menu() and choose() look up through this property.
    EXPECT_EQ(host->text_property("Menu"), "/MenuBar");
    // The item is not menu-only, so Activate reaches the platform as a click.
    EXPECT_FALSE(g_variant_get_boolean(host->property("ItemIsMenu").get()));

    // The icon as ARGB pixmaps in network byte order, and the tooltip's title.
    const auto check = [&](std::uint8_t alpha, const char* tooltip) {
        const Variant pixmaps = host->property("IconPixmap");
        ASSERT_TRUE(g_variant_is_of_type(pixmaps.get(), G_VARIANT_TYPE("a(iiay)")));
        ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
        gint32 width = 0;
        gint32 height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes);
        const Variant held = adopt(bytes);
        gsize size = 0;
        // Element size 1 because the pixel data is ay.
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        EXPECT_EQ(width, 36);
        EXPECT_EQ(height, 36);
        ASSERT_EQ(size, 36u * 36u * 4u);
        // The alpha moves to the front and RGB follows in order, which is ARGB in network byte
        // order.
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), (std::vector<std::uint8_t>{alpha, 10, 20, 30}));
        // The last pixel is black with the same alpha, so the whole buffer was converted, not only
        // its first pixel.
        EXPECT_EQ(std::vector<std::uint8_t>(data + size - 4, data + size), (std::vector<std::uint8_t>{alpha, 0, 0, 0}));

        const Variant tip = host->property("ToolTip");
        ASSERT_TRUE(g_variant_is_of_type(tip.get(), G_VARIANT_TYPE("(sa(iiay)ss)")));
        const gchar* title = nullptr;
        // Child 2 of (sa(iiay)ss) is the tooltip's title.
        g_variant_get_child(tip.get(), 2, "&s", &title);
        EXPECT_STREQ(title, tooltip);
    };
    {
        SCOPED_TRACE("as created");
        check(255, "Rulvo: not running");
    }

    struct State {
        std::uint8_t alpha;
        const char* tooltip;
    };
    // Each state has its own alpha, so every check proves that the new icon arrived, not a stale
    // one.
    const State states[] = {{40, "Rulvo: nothing running"},
                            {90, "Rulvo: running"},
                            {140, "Rulvo: needs attention"},
                            {190, "Rulvo: not running"},
                            {190, "Rulvo: not running"}};  // the same state again is sent again
    // Each pass must add exactly one NewIcon and one NewToolTip, even when nothing changed, so the
    // counts track the number of passes.
    int changes = 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.tooltip);
        item->set_icon(icon_of(state.alpha));
        item->set_tooltip(state.tooltip);
        ++changes;
        // Hosts read the properties again when told that they changed.
        ASSERT_TRUE(
            wait_until([&] { return host->signals["NewIcon"] == changes && host->signals["NewToolTip"] == changes; }));
        check(state.alpha, state.tooltip);
    }
}

TEST_F(StatusNotifier, HostClicksReachThePlatformAtThePointTheHostGives) {
    Watcher watcher;
    ASSERT_TRUE(watcher.running());
    auto [item, host] = registered_item(watcher);
    ASSERT_NE(item, nullptr);

    struct Case {
        const char* method;
        gint32 x;
        gint32 y;
        Lines expected;
    };
    // The host's point is passed through unchanged as a 0x0 rectangle in physical units, and each
    // call becomes a press followed by a release.
    const Case cases[] = {
        {"Activate",
         1200,
         12,
         {"rulvo click left down 1200,12 0x0 physical", "rulvo click left up 1200,12 0x0 physical"}},
        // Both ask for the menu: the platform sees a right click, and the item shows its own menu there.
        {"ContextMenu",
         -5,
         900,
         {"rulvo click right down -5,900 0x0 physical", "rulvo click right up -5,900 0x0 physical",
          "menu shown at -5,900"}},
        {"SecondaryActivate",
         30,
         40,
         {"rulvo click right down 30,40 0x0 physical", "rulvo click right up 30,40 0x0 physical",
          "menu shown at 30,40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Cleared so each case sees only the lines its own call caused.
        seen.clear();
        const CallReply reply = host->click(c.method, c.x, c.y);
        EXPECT_TRUE(reply) << reply.error;
        EXPECT_EQ(seen, c.expected);
    }

    // A scroll on the item is answered and clicks nothing.
    seen.clear();
    // A scroll of 120 on the vertical axis.
    const CallReply scrolled = host->invoke("Scroll", g_variant_new("(is)", 120, "vertical"));
    EXPECT_TRUE(scrolled) << scrolled.error;
    EXPECT_EQ(seen, Lines{});
}

TEST_F(StatusNotifier, ExportedMenuFollowsTheModel) {
    Watcher watcher;
    ASSERT_TRUE(watcher.running());
    auto [item, host] = registered_item(watcher);
    ASSERT_NE(item, nullptr);

    const auto shown = [&] {
        Lines rows;
        for (const MenuRow& row : host->menu()) rows.push_back(row.shown);
        return rows;
    };
    // CmdOrCtrl+Q is exported as the key list Control, q.
    EXPECT_EQ(shown(), (Lines{"Open Rulvo", "-", "Quit Rulvo [Control+q]"}));

    struct Case {
        const char* name;
        Menu menu;
        Lines expected;
    };
    const Case cases[] = {
        {"update found",
         with_offer("update", "Update to 1.2.0\u2026"),
         {"Update to 1.2.0\u2026", "-", "Open Rulvo", "-", "Quit Rulvo [Control+q]"}},
        {"update downloaded",
         with_offer("restart_update", "Restart to Update (1.2.0)"),
         {"Restart to Update (1.2.0)", "-", "Open Rulvo", "-", "Quit Rulvo [Control+q]"}},
        // Texts are shown as written: an underscore is no mnemonic mark.
        {"disabled entry and underscores",
         Menu{{MenuAction{"site", "my_app.local", false, std::nullopt},
               MenuAction{"all", "Quit all", true, "CmdOrCtrl+Shift+Q"}}},
         {"my__app.local (disabled)", "Quit all [Control+Shift+q]"}},
        {"no offer again", open_quit(), {"Open Rulvo", "-", "Quit Rulvo [Control+q]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count before the change, so only a LayoutUpdated sent after set_menu ends the wait.
        const int before = host->signals["LayoutUpdated"];
        item->set_menu(c.menu);
        ASSERT_TRUE(wait_until([&] { return host->signals["LayoutUpdated"] > before; }));
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(StatusNotifier, ChoosingAMenuEntryRunsItsAction) {
    Watcher watcher;
    ASSERT_TRUE(watcher.running());
    Menu menu = open_quit();
    // A disabled action at the end, which becomes row 3 after open, separator and quit.
    menu.entries.push_back(MenuAction{"later", "Not now", false, std::nullopt});
    auto [item, host] = registered_item(watcher, menu);
    ASSERT_NE(item, nullptr);
    const std::vector<MenuRow> rows = host->menu();
    // Rows come in model order: open, separator, quit, not now.
    ASSERT_EQ(rows.size(), 4u);

    // The disabled entry and the separator run nothing; events are handled in the order they come.
    host->choose(rows[3].id);
    host->choose(rows[1].id);
    host->choose(rows[2].id);
    // Events are handled in order and only quit runs, so once its line appears the two earlier
    // events have already been handled.
    ASSERT_TRUE(wait_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, Lines{"menu quit rulvo"});

    // After a rebuild the old entries run nothing and the new ones run theirs.
    const int before = host->signals["LayoutUpdated"];
    item->set_menu(Menu{{MenuAction{"open", "Open Rulvo", true, std::nullopt}}});
    ASSERT_TRUE(wait_until([&] { return host->signals["LayoutUpdated"] > before; }));
    const std::vector<MenuRow> rebuilt = host->menu();
    ASSERT_EQ(rebuilt.size(), 1u);
    // rows[2] is quit's id from the layout before the rebuild.
    host->choose(rows[2].id);
    host->choose(rebuilt[0].id);
    // The stale id adds no line, so the second line can only come from the rebuilt open entry.
    ASSERT_TRUE(wait_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (Lines{"menu quit rulvo", "menu open rulvo"}));
}

}  // namespace
