#pragma once

#include <cstdint>

namespace rulvo_rpc::json {

// What the next value of a source is, as far as one look tells.
enum class Token : std::uint8_t { null, boolean, number, string, array, object, end_of_input, other };

// The outcome of asking a container for its next member or element.
enum class Next : std::uint8_t { item, end, failed };

// Objects and arrays may nest this deep; one level more is refused.
inline constexpr unsigned max_depth = 128;

}  // namespace rulvo_rpc::json
