#pragma once
// Text for a log file that holds one entry per line.
#include <string>
#include <string_view>

namespace rulvo_rpc {

// `text` with its control characters (C0, DEL and the C1 ones such as NEL, which some readers take for a line break)
// written escaped: \n, \r, \t, else \u00XX. No text can end its entry's line early or pass itself off as another entry.
[[nodiscard]] std::string one_line(std::string_view text);

}  // namespace rulvo_rpc
