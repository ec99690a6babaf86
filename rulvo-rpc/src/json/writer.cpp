/*
 * Writes JSON strings and unsigned integers by appending to a caller's std::string. write_string
 * escapes by table lookup and copies each unescaped run in one append, so bytes from 0x7F up,
 * including UTF-8 sequences, pass through as they are.
 */
#include "rulvo_rpc/json/writer.hpp"

#include <array>
#include <charconv>

namespace rulvo_rpc::json {

namespace {

// For each byte: 0 = copy, 1 = \u00XX, otherwise the letter after the backslash.
constexpr std::array<char, 256> escape_table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    return t;
}();

}  // namespace

void write_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char e = escape_table[static_cast<unsigned char>(text[i])];
        if (e == 0) continue;
        // Flushes the unescaped run before this byte: for "a\nb" it appends "a", then \n, and the
        // last "b" is appended after the loop.
        out.append(text.substr(run, i - run));
        run = i + 1;
        if (e == 1) {
            constexpr char hex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(text[i]);
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, sizeof escaped);
        } else {
            out.push_back('\\');
            out.push_back(e);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest uint64, so to_chars has room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace rulvo_rpc::json
