#pragma once
// The status item as a StatusNotifierItem on the session bus, with its menu exported over dbusmenu.
// Written over GDBus by hand: the Debian indicator libraries show the menu on a left click and never
// report Activate(x, y), which the popover needs. Needs no display; GTK is only used for accelerator names.
#include <functional>
#include <memory>
#include <string>

#include "rulvo_platform/menu.hpp"
#include "rulvo_platform/status_item.hpp"
#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

// What the item reports, on the thread whose main context was current when it was created.
struct StatusNotifierEvents {
    std::function<void(const TrayEvent&)> tray;              // clicks, with the host's point as the item's place
    std::function<void(const std::string& action_id)> menu;  // an entry of the exported menu was clicked
    std::function<void(int x, int y)> show_menu;             // the host asks us to show the menu ourselves
};

struct StatusNotifierDefinition {
    std::string id;     // stable across sessions; hosts keep their settings under it
    std::string title;  // the application's name
    Icon icon;          // shown as is: tint template images before
    std::string tooltip;
    Menu menu;
};

class StatusNotifierItem {
public:
    static constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
    static constexpr const char* item_path = "/StatusNotifierItem";
    static constexpr const char* menu_path = "/MenuBar";

    // Whether a StatusNotifierWatcher owns its name on the session bus now.
    [[nodiscard]] static bool watcher_present();

    // Takes a name on the session bus, exports the item and its menu, and registers with every watcher
    // that appears from now on.
    [[nodiscard]] static Result<std::unique_ptr<StatusNotifierItem>> create(StatusNotifierDefinition definition,
                                                                            StatusNotifierEvents events);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void set_icon(Icon icon);
    void set_tooltip(std::string tooltip);
    void set_menu(const Menu& menu);

    // The bus name the item registered under, and whether the current watcher accepted it.
    [[nodiscard]] const std::string& bus_name() const;
    [[nodiscard]] bool registered() const;

    struct State;

private:
    explicit StatusNotifierItem(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace rulvo_platform
