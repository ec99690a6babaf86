/*
 * Pins the application context returned by `inner()`: product identity and package metadata, the
 * two window definitions, the content security policy and security switches, build, bundle and
 * updater settings, and the embedded window icon and assets. Each test calls `inner()` again and
 * compares fields against literals, so a change to the context fails an expectation that names the
 * field.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "context.hpp"

namespace {

using rulvo_desktop_lib::run::inner;

TEST(Configuration, Identity) {
    const auto context = inner();
    EXPECT_EQ(context.identity.product_name, "Rulvo");
    EXPECT_EQ(context.identity.main_binary_name, "Rulvo Desktop");
    EXPECT_EQ(context.identity.version, "0.3.0");
    EXPECT_EQ(context.identity.identifier, "ai.mondrel.rulvo");
    // The shell section carries its own copy of the identifier, and it must match the top-level
    // one.
    EXPECT_EQ(context.shell.identifier, "ai.mondrel.rulvo");
    EXPECT_EQ(context.package.name, "Rulvo");
    // The parsed package version must agree with the identity's version string, with both trailing
    // string parts empty.
    EXPECT_EQ(context.package.version, (rulvo_desktop_lib::SemanticVersion{0, 3, 0, "", ""}));
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description, "Rulvo's desktop app, a client of the rulvo daemon");
    EXPECT_EQ(context.package.package_name, "rulvo-desktop");
}

TEST(Configuration, Windows) {
    const auto windows = inner().shell.windows;
    // ASSERT stops the test before indexing if the count differs; the order is fixed, with index 0
    // the main window and index 1 the menubar window.
    ASSERT_EQ(windows.size(), 2u);
    const auto& main = windows[0];
    const auto& menubar = windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "/");
    EXPECT_EQ(main.title, "Rulvo");
    EXPECT_EQ(main.size, (rulvo_platform::LogicalSize{960, 680}));
    EXPECT_EQ(main.min_size, (rulvo_platform::LogicalSize{720, 520}));
    // These convert to false, so the main window has no maximum size and no fixed position and is
    // not centred.
    EXPECT_FALSE(main.max_size);
    EXPECT_FALSE(main.position);
    EXPECT_FALSE(main.center);
    EXPECT_TRUE(main.resizable && main.visible && main.decorations);
    EXPECT_FALSE(main.always_on_top || main.skip_taskbar);
    // The overlay title bar goes with a hidden title and a traffic light position; the menubar
    // window below has the visible style and no position.
    EXPECT_EQ(main.title_bar_style, rulvo_platform::TitleBarStyle::overlay);
    EXPECT_TRUE(main.hidden_title);
    EXPECT_EQ(main.traffic_light_position, (rulvo_platform::LogicalPosition{18, 28}));
    EXPECT_EQ(main.background, (rulvo_platform::Rgba{0x1C, 0x1C, 0x1E, 255}));
    EXPECT_EQ(main.theme, rulvo_platform::Theme::dark);

    EXPECT_EQ(menubar.label, "menubar");
    EXPECT_EQ(menubar.url, "/menubar");
    EXPECT_EQ(menubar.title, "Rulvo");
    EXPECT_EQ(menubar.size, (rulvo_platform::LogicalSize{420, 320}));
    EXPECT_FALSE(menubar.min_size || menubar.max_size || menubar.position);
    // The menubar window starts hidden, undecorated and fixed in size, floats above other windows
    // and stays off the taskbar.
    EXPECT_FALSE(menubar.resizable || menubar.visible || menubar.decorations);
    EXPECT_TRUE(menubar.always_on_top && menubar.skip_taskbar);
    EXPECT_EQ(menubar.title_bar_style, rulvo_platform::TitleBarStyle::visible);
    EXPECT_FALSE(menubar.hidden_title);
    EXPECT_FALSE(menubar.traffic_light_position);
    EXPECT_EQ(menubar.background, (rulvo_platform::Rgba{0x24, 0x24, 0x27, 255}));

    // Flags that both windows share; the streamed label names the window in a failure message.
    for (const auto& window : windows) {
        EXPECT_TRUE(window.create && window.drag_drop_enabled && window.maximizable && window.minimizable &&
                    window.closable && window.focus && window.focusable && window.shadow && window.link_previews &&
                    window.general_autofill)
            << window.label;
        EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.always_on_bottom ||
                     window.visible_on_all_workspaces || window.content_protected || window.accept_first_mouse ||
                     window.incognito || window.zoom_hotkeys_enabled || window.use_https_scheme)
            << window.label;
    }
}

TEST(Configuration, SecurityPolicy) {
    const auto context = inner();
    EXPECT_EQ(context.security.content_security_policy,
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; connect-src 'self'");
    // With no script-src directive, scripts fall back to the default-src 'self' source list.
    EXPECT_EQ(context.security.content_security_policy.find("script-src"), std::string::npos);
    // The shell's copy of the policy must be the identical string.
    EXPECT_EQ(context.shell.content_security_policy, context.security.content_security_policy);
    EXPECT_FALSE(context.security.development_policy);
    EXPECT_TRUE(context.security.policy_changes_allowed);
    EXPECT_FALSE(context.security.freeze_prototype || context.security.local_file_scheme ||
                 context.security.isolation_frame);
    EXPECT_FALSE(context.shell.developer_tools);
}

TEST(Configuration, BuildBundleAndUpdater) {
    const auto context = inner();
    EXPECT_EQ(context.build.development_url, "http://127.0.0.1:1420/");
    EXPECT_EQ(context.build.frontend_dist, "dist/");
    EXPECT_TRUE(context.bundle.active);
    EXPECT_EQ(context.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.bundle.external_binaries, std::vector<std::string>{"binaries/rulvo"});
    ASSERT_EQ(context.updater.endpoints.size(), 1u);
    // Only the scheme and the path suffix of the single endpoint are checked, not its host.
    EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(context.updater.endpoints[0].ends_with("/rulvo/latest.json"));
    // Only the length of the key is checked, not its content.
    EXPECT_EQ(context.updater.pubkey.size(), 152u);
}

TEST(Configuration, DefaultWindowIconIsA32PixelSquareWithTransparentCorners) {
    const auto context = inner();
    const auto icon = context.default_window_icon;
    // 4096 bytes is 32 × 32 pixels of 4 bytes each, with alpha as the fourth byte.
    ASSERT_EQ(icon.size(), 4096u);
    // Row-major offset: for example, pixel (16, 10) starts at byte (10 × 32 + 16) × 4 = 1344.
    auto pixel = [&](std::size_t x, std::size_t y) { return icon.subspan((y * 32 + x) * 4, 4); };
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(16, 1)[3], 255);  // inside the square
    const auto middle = pixel(16, 16);
    EXPECT_EQ(std::vector<std::uint8_t>(middle.begin(), middle.end()), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    const auto blue = pixel(16, 10);
    EXPECT_EQ(std::vector<std::uint8_t>(blue.begin(), blue.end()), (std::vector<std::uint8_t>{0x16, 0x77, 0xFF, 255}));
    // The shell also holds the icon in decoded form, and its width field must be 32.
    ASSERT_TRUE(context.shell.default_window_icon);
    EXPECT_EQ(context.shell.default_window_icon->width, 32u);
}

TEST(Configuration, EmbedsAnEntryDocument) {
    // The shell's asset table must have an entry for the root document path.
    EXPECT_TRUE(rulvo_platform::lookup_asset(inner().shell.assets, "/index.html"));
}

}  // namespace
