#include "rulvo_rpc/one_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "rulvo_rpc/utf8.hpp"

namespace rulvo_rpc {

namespace {

// Appends the written form of the character or broken sequence at the front of `text`, which must not be empty, and
// returns the bytes of `text` it took.
std::size_t write_next(std::string_view text, std::string& out) {
    const utf8::Decoded next = utf8::decode(text);
    if (!next.code) {
        for (const char byte : text.substr(0, next.length)) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(byte));
        }
        return next.length;
    }
    const char32_t code = *next.code;
    if (code == '\\') {
        out += "\\\\";
    } else if (code == '\n') {
        out += "\\n";
    } else if (code == '\r') {
        out += "\\r";
    } else if (code == '\t') {
        out += "\\t";
    } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029) {
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<std::uint32_t>(code));
    } else {
        out += text.substr(0, next.length);
    }
    return next.length;
}

}  // namespace

std::string one_line(std::string_view text) { return one_line(text, std::numeric_limits<std::size_t>::max()).text; }

BoundedLine one_line(std::string_view text, std::size_t limit) {
    BoundedLine out;
    out.text.reserve(std::min(text.size(), limit));
    while (!text.empty()) {
        const std::size_t written = out.text.size();
        const std::size_t taken = write_next(text, out.text);
        // A character or escape that does not fit is taken back whole.
        if (out.text.size() > limit) {
            out.text.resize(written);
            out.cut = text.size();
            break;
        }
        text.remove_prefix(taken);
    }
    return out;
}

}  // namespace rulvo_rpc
