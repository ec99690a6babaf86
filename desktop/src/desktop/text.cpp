/*
 * Copies valid UTF-8 through unchanged and replaces each byte that does not start a valid sequence
 * with the replacement character's encoding.
 */
#include "desktop/text.hpp"

#include <cstdint>

namespace rulvo_desktop_lib::desktop {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length; a stray continuation byte or an invalid lead byte gets 0
        // and is replaced.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
        if (ok && len > 1) {
            // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80
            // and is kept.
            std::uint32_t cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
            // Overlong forms, values past 0x10FFFF and surrogates fail. For example, C0 80 decodes
            // to 0, below 0x80, so it is replaced.
            ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so in C0 80 the 80 is tried again on its own and becomes a
            // second replacement.
            ++i;
        }
    }
    return out;
}

}  // namespace rulvo_desktop_lib::desktop
