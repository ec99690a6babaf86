/*
 * Plain values describing a status item to create, with its icon, tooltip and menu, and the
 * pointer events it reports back; each event carries the button, its press state and the item's
 * frame, and events and frames compare by value.
 */
#pragma once
#include <string>

#include "rulvo_platform/menu.hpp"
#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

struct StatusItemSpec {
    std::string id;
    Icon icon;
    bool icon_is_template = false;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = false;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };
enum class TrayEventKind { click, double_click, enter, move, leave };
enum class RectUnits { physical, logical };

// The status item's frame as reported with an event.
struct TrayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    RectUnits units = RectUnits::physical;
    friend bool operator==(const TrayRect&, const TrayRect&) = default;
};

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
    TrayRect rect;
    friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};

}  // namespace rulvo_platform
