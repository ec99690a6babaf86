/*
 * Creates the single status item and keeps its menu in step with the update offer. setup builds a
 * menu with no offer and sets the not-running icon and tooltip. It then installs the menu and
 * tray-event handlers, prepares the popover panel and honours "--hidden". offer_update later
 * rebuilds the menu from the pending update through tray_menu. Menu clicks reach on_menu_item by
 * item id, so the ids chosen in tray_menu must match the ones it tests.
 */
#include "shell/status_item.hpp"

#include <fmt/format.h>

#include "log.hpp"
#include "shell/main_window.hpp"
#include "shell/navigate.hpp"
#include "shell/popover.hpp"
#include "shell/quit.hpp"
#include "tray/png.hpp"
#include "tray/tray_status.hpp"
#include "updater/seams.hpp"

namespace rulvo_desktop_lib::shell {

namespace platform = rulvo_platform;

namespace {

constexpr std::string_view hidden_argument = "--hidden";

}  // namespace

// An offer adds one entry and a separator at the top: restart_update once the update is
// downloaded, update before that.
platform::Result<platform::Menu> tray_menu(const std::optional<updater::TrayOffer>& offer) {
    const platform::MenuAction open{"open", "Open Rulvo", true, std::nullopt};
    const platform::MenuAction quit{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"};
    platform::Menu menu;
    if (offer) {
        if (offer->downloaded) {
            menu.entries.emplace_back(platform::MenuAction{
                "restart_update", fmt::format("Restart to Update ({})", offer->version), true, std::nullopt});
        } else {
            menu.entries.emplace_back(
                platform::MenuAction{"update", fmt::format("Update to {}\u2026", offer->version), true, std::nullopt});
        }
        menu.entries.emplace_back(platform::MenuSeparator{});
    }
    menu.entries.emplace_back(open);
    menu.entries.emplace_back(platform::MenuSeparator{});
    menu.entries.emplace_back(quit);
    // Always succeeds as written; callers still check it like their other fallible steps.
    return menu;
}

platform::Result<void> setup(const App& app) {
    platform::Platform& shell = app.platform();
    // An update is never on offer yet; the first update check rebuilds the menu.
    auto menu = tray_menu(std::nullopt);
    if (!menu) return std::unexpected(menu.error());
    auto icon = tray::decode_png(tray::icon_png(tray::TrayStatus::not_running));
    if (!icon) return std::unexpected(icon.error());

    // Both handlers are installed before the item is created.
    shell.set_menu_handler([app](const std::string& item_id, const std::string&) { on_menu_item(app, item_id); });
    shell.set_tray_event_handler(
        [app](const std::string&, const platform::TrayEvent& event) { popover::on_tray_event(app, event); });
    platform::StatusItemSpec item{std::string(tray::status_item_id),
                                  std::move(*icon),
                                  true,
                                  std::string(tray::tooltip(tray::TrayStatus::not_running)),
                                  std::move(*menu),
                                  false};
    // A failure here ends setup before the popover is prepared or the main window hidden.
    if (auto created = shell.create_status_item(std::move(item)); !created) return created;

    // Without a `menubar` window the panel is never prepared, so its clicks only record the
    // rectangle.
    if (shell.has_window(popover::label)) {
        if (auto prepared = popover::prepare(app); !prepared) return prepared;
    }
    // Exactly "--hidden", anywhere among the arguments, the program path included.
    for (const std::string& arg : app.args()) {
        if (arg != hidden_argument) continue;
        if (shell.has_window("main")) {
            if (auto hidden = shell.hide_window("main"); !hidden) return hidden;
        }
        // One match is enough; further copies of the argument change nothing.
        break;
    }
    return {};
}

void offer_update(const App& app) {
    platform::Platform& shell = app.platform();
    // Before setup has created the item, there is no menu to rebuild.
    if (!shell.has_status_item(tray::status_item_id)) return;
    const auto offer = updater::tray_offer(app.state<updater::PendingUpdate>());
    auto menu = tray_menu(offer);
    // A failed rebuild is only logged, and the current menu stays in place.
    if (!menu) {
        log_target(module_path)->warn("could not rebuild the tray menu: {}", menu.error().message);
        return;
    }
    (void)shell.set_status_menu(tray::status_item_id, std::move(*menu));
}

void on_menu_item(const App& app, std::string_view item_id) {
    if (item_id == "open") {
        show_main(app, std::nullopt);
    } else if (item_id == "quit") {
        // Quitting and restarting run as detached tasks, so the handler returns at once; the
        // returned Task is dropped.
        app.runtime().spawn(quit(app));
    } else if (item_id == "update") {
        updater::request_update(app);
    } else if (item_id == "restart_update") {
        app.runtime().spawn(updater::restart_to_update(app));
    }
}

}  // namespace rulvo_desktop_lib::shell
