#include "tray/apply.hpp"

#include "tray/png.hpp"

namespace rulvo_desktop_lib::tray {

void apply(const App& app, TrayStatus status) {
    rulvo_platform::Platform& platform = app.platform();
    // One hand-off for the three changes; the caller waits until they are made.
    (void)platform.call_on_main<std::monostate>([&]() -> rulvo_platform::Result<std::monostate> {
        if (!platform.has_status_item(status_item_id)) return std::monostate{};
        if (auto icon = decode_png(icon_png(status))) {
            // Setting the image and turning template rendering on are one call here.
            (void)platform.set_status_icon(status_item_id, std::move(*icon), true);
        }
        (void)platform.set_status_tooltip(status_item_id, std::string(tooltip(status)));
        return std::monostate{};
    });
}

}  // namespace rulvo_desktop_lib::tray
