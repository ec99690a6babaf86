#pragma once
// Decoding the embedded PNG images into RGBA bitmaps.
#include <cstdint>
#include <span>

#include "rulvo_platform/types.hpp"

namespace rulvo_desktop_lib::tray {

[[nodiscard]] rulvo_platform::Result<rulvo_platform::Icon> decode_png(std::span<const std::uint8_t> png);

}  // namespace rulvo_desktop_lib::tray
