#pragma once
// The one UTF-8 decoder: the JSON reader, signature comments, file names shown to a person and update notes all read
// text through it, so they agree on what well-formed means.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_rpc::utf8 {

// One sequence read from the front of some bytes.
struct Decoded {
    // The code point, or none when the sequence is not well-formed UTF-8 (an overlong form, a surrogate, a value above
    // U+10FFFF, a missing or wrong continuation byte, a byte that never starts a sequence).
    std::optional<char32_t> code;
    // The bytes the sequence takes; for a broken one the longest start that could have begun a well-formed sequence,
    // at least one byte.
    std::size_t length = 0;
};

// Reads the sequence at the front of `bytes`, which must not be empty.
[[nodiscard]] Decoded decode(std::string_view bytes) noexcept;

// Well-formed UTF-8 throughout.
[[nodiscard]] bool is_valid(std::string_view bytes) noexcept;

// The bytes as text for a person: each broken sequence becomes one U+FFFD.
[[nodiscard]] std::string lossy(std::string_view bytes);

}  // namespace rulvo_rpc::utf8
