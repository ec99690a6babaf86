/*
 * Decodes UTF-8 one sequence at a time, giving either the code point and its length or, for a
 * broken sequence, how many bytes to step over. is_valid and lossy both walk a string through
 * decode: the first stops at the first broken sequence, and the second copies good sequences
 * through and puts a fixed three-byte replacement in place of each broken one.
 */
#include "rulvo_rpc/utf8.hpp"

namespace rulvo_rpc::utf8 {

// Hand-written: the reader needs the length of a broken sequence, which no library here reports.
Decoded decode(std::string_view bytes) noexcept {
    // The caller must pass at least one byte, because the first byte is read without a size check.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // For example E2 82 AC: the lead gives length 3 and code 0x2, then the loop folds in 0x02 to
    // give 0x82, and then 0x2C to give 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Stray continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF each count
        // as one broken byte.
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The length returned is i, the count of bytes before the missing or bad one, so the
        // caller resumes at that byte. E2 41 gives a length of 1, and 0x41 then decodes as a
        // sequence of its own.
        if (i >= bytes.size()) return {std::nullopt, i};
        const auto next = static_cast<unsigned char>(bytes[i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {std::nullopt, i};
        code = (code << 6) | (next & 0x3Fu);
    }
    return {code, length};
}

bool is_valid(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const Decoded next = decode(bytes);
        if (!next.code) return false;
        bytes.remove_prefix(next.length);
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded next = decode(bytes);
        out.append(next.code ? bytes.substr(0, next.length) : std::string_view("\xEF\xBF\xBD"));
        bytes.remove_prefix(next.length);
    }
    return out;
}

}  // namespace rulvo_rpc::utf8
