#pragma once

// Lengths of the free texts the daemon keeps. Each is far beyond what a person types, and small enough that no listing
// of many of them comes near the 10 MiB a message may have.

#include "rulvo_rpc/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace rulvo_standin {

inline constexpr std::size_t max_key_name = 200;
inline constexpr std::size_t max_token = 1024;
inline constexpr std::size_t max_target = 2048;
inline constexpr std::size_t max_path = 4096;

// Characters, not bytes: the texts are UTF-8, and a name in another script must not get a shorter limit.
[[nodiscard]] inline std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "A key name can have at most 200 characters".
[[nodiscard]] inline std::string too_long(std::string_view what, std::size_t limit) {
    return fmt::format("{} can have at most {} characters", what, limit);
}

// `usage` saying what is too long.
[[nodiscard]] inline std::expected<void, rulvo_rpc::error::TunnelError> within(std::string_view text, std::size_t limit,
                                                                               std::string_view what) {
    if (characters(text) <= limit) return {};
    return std::unexpected(
        rulvo_rpc::error::TunnelError::make(rulvo_rpc::error::ErrorCode::Usage, too_long(what, limit)));
}

}  // namespace rulvo_standin
