#pragma once
// The payload of the UI event "navigate".
#include <string>

#include "rulvo_rpc/json/declare.hpp"

namespace rulvo_desktop_lib::shell {

inline constexpr std::string_view module_path = "rulvo_desktop_lib::shell";

// Asks the main window to navigate to an app route (from the tray or the menu bar popover).
struct Navigate {
    std::string to;
    friend bool operator==(const Navigate&, const Navigate&) = default;
};

constexpr auto json_declaration(std::type_identity<Navigate>) {
    return rulvo_rpc::json::record<Navigate>(
        module_path, "Navigate",
        "Asks the main window to navigate to an app route (from the tray or the menu bar popover).",
        rulvo_rpc::json::field("to", &Navigate::to));
}

}  // namespace rulvo_desktop_lib::shell
