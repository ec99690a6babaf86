#pragma once
// The status item "rulvo": its creation in the setup step, its menu and the menu's handler.
#include <optional>
#include <string>

#include "app.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_lib::shell {

// The menu for an offer: [update or restart_update, separator,] open, separator, quit.
[[nodiscard]] rulvo_platform::Result<rulvo_platform::Menu> tray_menu(const std::optional<updater::TrayOffer>& offer);

// Builds the status item and its menu, turns `menubar` into the popover panel and hides `main` for "--hidden".
// Main thread, once, from the setup hook.
rulvo_platform::Result<void> setup(const App& app);

// Rebuilds the status item's menu from the current offer. Any thread; never fails.
void offer_update(const App& app);

// The menu handler: open, quit, update, restart_update; any other id is ignored. Main thread.
void on_menu_item(const App& app, std::string_view item_id);

}  // namespace rulvo_desktop_lib::shell
