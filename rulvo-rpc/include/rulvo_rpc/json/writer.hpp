#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rulvo_rpc::json {

// Appends `text` as a JSON string: only quote, backslash and bytes below 0x20 are escaped; everything else, the
// solidus, DEL and all non-ASCII bytes included, is copied as it is.
void write_string(std::string& out, std::string_view text);
void write_uint(std::string& out, std::uint64_t value);

inline void write_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

}  // namespace rulvo_rpc::json
