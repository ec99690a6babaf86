#pragma once
// A neutral menu model: the GTK backend renders it, the fake records it, tests assert on it.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rulvo_platform {

struct MenuAction {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;  // "CmdOrCtrl+Q" form
    friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

struct MenuSeparator {
    friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};

using MenuEntry = std::variant<MenuAction, MenuSeparator>;

struct Menu {
    std::vector<MenuEntry> entries;
    friend bool operator==(const Menu&, const Menu&) = default;
};

}  // namespace rulvo_platform
