#pragma once
// Text for a log file that holds one entry per line.
#include <cstddef>
#include <string>
#include <string_view>

namespace rulvo_rpc {

// `text` written so that it stays on one line and reads back exactly: a backslash becomes \\; the control characters
// (C0, DEL and the C1 ones such as NEL, which some readers take for a line break) become \n, \r, \t, else \u00XX; the
// line and paragraph separators become \u2028 and \u2029; each byte of a sequence that is not well-formed UTF-8
// becomes \xNN. Other text, non-ASCII included, is written as it is. No text can end its entry's line early or pass
// itself off as another entry, and no two texts are written alike.
[[nodiscard]] std::string one_line(std::string_view text);

struct BoundedLine {
    std::string text;
    // The bytes of the original text left out, 0 when all of it is written.
    std::size_t cut = 0;
};

// As above, at most `limit` bytes of it: the cut falls before the first character or escape that would not fit, never
// inside one.
[[nodiscard]] BoundedLine one_line(std::string_view text, std::size_t limit);

}  // namespace rulvo_rpc
