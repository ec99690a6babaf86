/*
 * Assembles the compiled-in application context. The window icon is drawn into a constant pixel
 * array at compile time, and the content security policy and the two window definitions are fixed
 * values. run::inner gathers these with the identity, build, bundle, updater and package constants
 * into one AppContext. Its shell part repeats the identity, policy and icon in the form the
 * platform takes, together with the grants and the embedded asset table from their own functions.
 */
#include "context.hpp"

#include <array>

namespace rulvo_desktop_lib {

namespace platform = rulvo_platform;

namespace {

// The product mark, drawn once at compile time: a white ring and dot on a #1677FF square with
// curved, transparent corners.
constexpr std::array<std::uint8_t, window_icon_size * window_icon_size * 4> draw_window_icon() {
    // Value-initialised, so every pixel the loop skips stays all zero, which is fully transparent.
    std::array<std::uint8_t, window_icon_size * window_icon_size * 4> pixels{};
    constexpr int size = static_cast<int>(window_icon_size);
    constexpr int radius = 7;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance into a corner square, measured from the centre of the corner arc, and 0
            // outside the corners; with size 32 and radius 7, x = 0 gives 7, x = 31 gives 31 - 24
            // = 7, and x = 10 gives 0.
            const int cx = x < radius ? radius - x : (x >= size - radius ? x - (size - radius - 1) : 0);
            const int cy = y < radius ? radius - y : (y >= size - radius ? y - (size - radius - 1) : 0);
            // Corner pixel (0, 0) has 49 + 49 = 98 > 49 and stays transparent; (2, 2) has 25 + 25
            // = 50 and is also outside, while (3, 3) with 16 + 16 = 32 is drawn.
            const bool inside = cx * cx + cy * cy <= radius * radius;
            const int dx = 2 * x + 1 - size;  // doubled offsets from the centre
            const int dy = 2 * y + 1 - size;
            const int d2 = dx * dx + dy * dy;
            // In doubled units the ring covers real distances of 7 to 10 pixels from the centre
            // and the dot up to 2.5; pixel (15, 15) has dx = dy = -1 and d2 = 2, so it is in the
            // dot.
            const bool mark = (d2 >= 14 * 14 && d2 <= 20 * 20) || d2 <= 5 * 5;
            const std::size_t at = static_cast<std::size_t>((y * size + x) * 4);
            if (!inside) continue;
            pixels[at] = mark ? 0xFF : 0x16;
            pixels[at + 1] = mark ? 0xFF : 0x77;
            pixels[at + 2] = 0xFF;
            pixels[at + 3] = 0xFF;
        }
    }
    return pixels;
}

// Evaluated once during compilation; the array lives for the whole program, so spans over it never
// dangle.
constexpr auto window_icon_pixels = draw_window_icon();

}  // namespace

std::span<const std::uint8_t> default_window_icon() { return window_icon_pixels; }

std::string content_security_policy() {
    // connect-src names no IPC endpoint: pages reach the native side through the web view's script
    // message handler, which is no network request.
    return "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; connect-src 'self'";
}

std::vector<platform::WindowDefinition> window_definitions() {
    platform::WindowDefinition main;
    main.label = "main";
    main.url = "/";
    main.title = "Rulvo";
    main.size = {960, 680};
    main.min_size = platform::LogicalSize{720, 520};
    main.resizable = true;
    main.visible = true;
    main.decorations = true;
    main.title_bar_style = platform::TitleBarStyle::overlay;
    main.hidden_title = true;
    main.traffic_light_position = platform::LogicalPosition{18, 28};
    main.background = {0x1C, 0x1C, 0x1E, 255};
    main.theme = platform::Theme::dark;

    // The second window starts hidden, undecorated and fixed in size, stays above other windows
    // and has no taskbar entry.
    platform::WindowDefinition menubar;
    menubar.label = "menubar";
    menubar.url = "/menubar";
    menubar.title = "Rulvo";
    menubar.size = {420, 320};
    menubar.resizable = false;
    menubar.visible = false;
    menubar.decorations = false;
    menubar.always_on_top = true;
    menubar.skip_taskbar = true;
    menubar.title_bar_style = platform::TitleBarStyle::visible;
    menubar.background = {0x24, 0x24, 0x27, 255};
    menubar.theme = platform::Theme::dark;

    return {main, menubar};
}

namespace run {

AppContext inner() {
    AppContext context;
    context.identity = {"Rulvo", "Rulvo Desktop", "0.3.0", "ai.mondrel.rulvo"};
    context.security.content_security_policy = content_security_policy();
    context.build = {"http://127.0.0.1:1420/", "dist/"};
    context.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    context.bundle.external_binaries = {"binaries/rulvo"};
    context.updater.endpoints = {"https://releases.rulvo.invalid/rulvo/latest.json"};
    context.updater.pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjREQ0QxMkVBRUE2M0I4QwpSV1NNTzZhdUx0SGNaQjIzeEVxemJCL1lwTD"
        "JtTl"
        "U2QjhYalhLVUJ6SGxIK1VGa0xSaGdPYmkrOAo=";
    context.package = {"Rulvo", SemanticVersion{0, 3, 0, "", ""}, "",
                       "Rulvo's desktop app, a client of the rulvo daemon", "rulvo-desktop"};
    context.default_window_icon = default_window_icon();

    // Copied from the identity and security fields just set, so the two views of the context
    // cannot disagree.
    context.shell.identifier = context.identity.identifier;
    context.shell.product_name = context.identity.product_name;
    context.shell.windows = window_definitions();
    context.shell.content_security_policy = context.security.content_security_policy;
    context.shell.grants = window_grants();
    context.shell.assets = embedded_assets();
    const auto icon = default_window_icon();
    // The platform icon is built from the same pixels with their 32 by 32 dimensions, while the
    // context's own field only lends the span.
    context.shell.default_window_icon = platform::Icon{{icon.begin(), icon.end()}, window_icon_size, window_icon_size};
    context.shell.developer_tools = false;  // never in a shipped build
    return context;
}

}  // namespace run
}  // namespace rulvo_desktop_lib
