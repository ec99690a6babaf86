/*
 * Builds the table of shell operations each window may invoke. Every operation in the shared list
 * is granted to both the "main" and "menubar" windows, and the operations in the two window-only
 * lists go only to the window they are named for. Each grant is keyed as "plugin:" followed by the
 * operation; "event|emit", for example, becomes "plugin:event|emit" and holds one grant per
 * window. The grant records the window label and a local origin. The opener's URL patterns are
 * added once for each window.
 */
#include <array>
#include <string_view>

#include "context.hpp"

namespace rulvo_desktop_lib {

namespace platform = rulvo_platform;

namespace {

// Shell operations granted to both windows, by namespace.
constexpr std::array<std::string_view, 95> both_windows{
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|version",
    "app|shell_version",
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|rgba",
    "image|size",
    "log|log",
    "clipboard-manager|write_text",
    "opener|open_url",
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_directory",
    "resources|close",
    "menu|append",
    "menu|create_default",
    "menu|get",
    "menu|insert",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|items",
    "menu|new",
    "menu|popup",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|text",
    "tray|get_by_id",
    "tray|new",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_icon_with_as_template",
    "tray|set_menu",
    "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    "webview|get_all_webviews",
    "webview|internal_toggle_devtools",
    "webview|webview_position",
    "webview|webview_size",
    "window|activity_name",
    "window|available_monitors",
    "window|current_monitor",
    "window|cursor_position",
    "window|get_all_windows",
    "window|inner_position",
    "window|inner_size",
    "window|internal_toggle_maximize",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|monitor_from_point",
    "window|outer_position",
    "window|outer_size",
    "window|primary_monitor",
    "window|scale_factor",
    "window|scene_identifier",
    "window|theme",
    "window|title",
};

// Granted only to "main".
constexpr std::array<std::string_view, 9> main_only{
    "autostart|disable", "autostart|enable", "autostart|is_enabled", "dialog|open",           "dialog|save",
    "fs|open",           "fs|write",         "fs|write_file",        "window|start_dragging",
};

// Granted only to "menubar".
constexpr std::array<std::string_view, 1> menubar_only{"window|set_size"};

// URL patterns for the opener; only these schemes are in scope.
constexpr std::array<std::string_view, 4> opener_scope{"mailto:*", "tel:*", "http://*", "https://*"};

// The operation's name gets the "plugin:" prefix, and the grant is bound to one window label with
// a local origin.
void grant(platform::Grants& grants, std::string_view operation, std::string_view label) {
    grants.add("plugin:" + std::string(operation), platform::Grant{std::string(label), platform::Origin::local});
}

}  // namespace

platform::Grants window_grants() {
    platform::Grants grants;
    // One capability per window; an operation both may invoke holds two grants.
    for (const std::string_view label : {std::string_view("main"), std::string_view("menubar")}) {
        for (const std::string_view operation : both_windows) grant(grants, operation, label);
        // This runs once for each window label, so every pattern is passed to the scope twice.
        for (const std::string_view pattern : opener_scope) grants.add_url_scope(std::string(pattern));
    }
    // The window-only lists are applied after the shared one, each to its single window.
    for (const std::string_view operation : main_only) grant(grants, operation, "main");
    for (const std::string_view operation : menubar_only) grant(grants, operation, "menubar");
    return grants;
}

}  // namespace rulvo_desktop_lib
