/*
 * Maps each TrayStatus to its tooltip and its embedded icon by the enum's numeric value.
 */
#include "tray/tray_status.hpp"

#include <array>
#include <cstddef>

namespace rulvo_desktop_lib::tray {

std::span<const std::uint8_t> icon_bytes(std::size_t index);  // generated from desktop/icons/tray

namespace {

// Ordered by enumerator value; at() throws std::out_of_range for a value outside 0 to 3.
constexpr std::array<std::string_view, 4> tooltips{
    "Rulvo: nothing running",
    "Rulvo: running",
    "Rulvo: needs attention",
    "Rulvo: not running",
};

}  // namespace

std::string_view tooltip(TrayStatus status) { return tooltips.at(static_cast<std::size_t>(status)); }

std::span<const std::uint8_t> icon_png(TrayStatus status) { return icon_bytes(static_cast<std::size_t>(status)); }

}  // namespace rulvo_desktop_lib::tray
