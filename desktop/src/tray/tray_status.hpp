#pragma once
// The status item's four states, each with its template icon and tooltip.
#include <cstdint>
#include <span>
#include <string_view>

namespace rulvo_desktop_lib::tray {

// The one status item's id.
inline constexpr std::string_view status_item_id = "rulvo";

// One byte 0 to 3; the supervisor chooses it, the status item shows it.
enum class TrayStatus : std::uint8_t {
    nothing_running = 0,
    running = 1,
    needs_attention = 2,
    not_running = 3,
};

[[nodiscard]] std::string_view tooltip(TrayStatus status);
// The embedded 36 x 36 template PNG of the state: black pixels, the picture in the alpha channel.
[[nodiscard]] std::span<const std::uint8_t> icon_png(TrayStatus status);

}  // namespace rulvo_desktop_lib::tray
