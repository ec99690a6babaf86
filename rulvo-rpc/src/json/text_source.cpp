/*
 * TextSource is a pull reader over JSON text. Callers peek at the next token and then call a
 * read_* method, walk a container with begin_object/next_key/enter_value or
 * begin_array/next_element, or pass over a value with skip_value or skip_span. Failure is sticky:
 * the first fail_* call records a message and sets m_failed, and every later call returns false at
 * once. fail_later leaves the position open until fix, fix_in_object or fix_in_array pins it. A
 * string comes back as a view into the text, or into m_scratch once escapes force a copy; the next
 * escaped string overwrites m_scratch.
 */
#include "rulvo_rpc/json/text_source.hpp"

#include "rulvo_rpc/json/messages.hpp"
#include "rulvo_rpc/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace rulvo_rpc::json {

namespace {

// Fixed message texts shared by every reader below.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view trailing_comma = "trailing comma";

// Taking an int lets the negative end marker from peek_byte pass through; that marker is never a
// digit.
constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// Word-at-a-time tests on eight bytes. A flag may also be raised above a byte that truly matches, never without one, so
// a raised flag only sends the scan back to bytes.
constexpr std::uint64_t low_bits = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

// Subtracting 1 from every byte borrows only through zero bytes, which end with their high bit
// set. The & ~word drops bytes that already had it set: 0x00 gives 0xFF and is flagged, while 0x80
// gives 0x7F and is not.
constexpr std::uint64_t zero_bytes(std::uint64_t word) noexcept { return (word - low_bits) & ~word & high_bits; }
// The high bit of each byte that is a quote, a backslash or below 0x20 (and possibly of bytes above such a byte).
constexpr std::uint64_t stop_bytes(std::uint64_t word) noexcept {
    // XOR with a repeated byte turns matching bytes into zero. The third term flags bytes below
    // 0x20: 0x1F minus 0x20 wraps to 0xFF, and bytes of 0x80 or more are masked out by ~word.
    return zero_bytes(word ^ (low_bits * '"')) | zero_bytes(word ^ (low_bits * '\\')) |
           ((word - low_bits * 0x20) & ~word & high_bits);
}

// Returns -1 for any byte that is not a hex digit.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the code point as UTF-8 in one to four bytes chosen by its range; for example, 0xE9 gives
// 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

// A number as the text holds it: a non-negative integer, a negative integer, or anything else as floating point.
struct TextSource::Number {
    // kind picks which one of the three fields holds the value.
    enum class Kind : std::uint8_t { unsigned_int, negative_int, floating } kind = Kind::unsigned_int;
    std::uint64_t unsigned_int = 0;
    std::int64_t negative_int = 0;
    double floating = 0;

    // Produces the phrase that error messages use for a number that was read.
    [[nodiscard]] ValueDescription describe() const {
        switch (kind) {
        case Kind::unsigned_int: return ValueDescription::unsigned_int(unsigned_int);
        case Kind::negative_int: return ValueDescription::negative_int(negative_int);
        case Kind::floating: break;
        }
        return ValueDescription::floating(floating);
    }
};

// After the top value, only whitespace may remain; anything else is reported at its first byte.
bool TextSource::finish() {
    if (m_failed) return false;
    skip_whitespace();
    if (m_index < m_text.size()) return fail_peek(trailing_characters);
    return true;
}

// The index is clamped to the text size so that error() can always slice the text up to it.
bool TextSource::fail_at(std::size_t index, std::string_view message) {
    if (m_failed) return false;
    m_failed = true;
    m_positioned = true;
    m_error_index = std::min(index, m_text.size());
    m_message.assign(message);
    return false;
}

bool TextSource::fail_here(std::string message) {
    if (m_failed) return false;
    m_failed = true;
    m_positioned = true;
    m_error_index = m_index;
    m_message = std::move(message);
    return false;
}

// The position is left open; error() falls back to the current index unless fix pins it first.
bool TextSource::fail_later(std::string message) {
    if (m_failed) return false;
    m_failed = true;
    m_positioned = false;
    m_message = std::move(message);
    return false;
}

// Pins a deferred error to wherever the reader now stands; a positioned error or no error is left
// as it is.
void TextSource::fix() noexcept {
    if (m_failed && !m_positioned) {
        m_positioned = true;
        m_error_index = m_index;
    }
}

ReadError TextSource::error() const {
    const std::size_t index = m_positioned ? m_error_index : m_index;
    const std::string_view before = m_text.substr(0, index);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto lines = static_cast<std::size_t>(
        std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    return ReadError{m_message, 1 + lines, index - line_start};
}

// Consumes the rest of a literal one byte at a time; on a mismatch the index is already past the
// wrong byte.
bool TextSource::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (m_index >= m_text.size()) return fail_index(eof_value);
        const char c = m_text[m_index++];
        if (c != expected) return fail_index("expected ident");
    }
    return true;
}

bool TextSource::read_null() {
    if (m_failed) return false;
    // Precondition: peek() has reported Token::null, so the current byte is the 'n'.
    ++m_index;  // 'n'
    return parse_ident("ull");
}

bool TextSource::read_bool(bool& out, std::string_view expecting) {
    if (m_failed) return false;
    switch (peek()) {
    // The first byte, 't' or 'f', fixes the value, and the rest of the literal is then checked.
    case Token::boolean: out = m_text[m_index++] == 't'; return parse_ident(out ? "rue" : "alse");
    default: return invalid_type(expecting);
    }
}

// Called with the index just past any minus sign; start steps back over the sign so that
// from_chars sees the whole number. A leading zero may not be followed by a digit, so "01" is
// refused.
bool TextSource::parse_integer(Number& out, bool positive, bool build) {
    if (m_index >= m_text.size()) return fail_index(eof_value);
    const std::size_t start = m_index - (positive ? 0 : 1);
    const char first = m_text[m_index++];
    std::uint64_t significand = 0;
    if (first == '0') {
        if (is_digit(peek_byte())) return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (is_digit(peek_byte())) {
            const auto digit = static_cast<std::uint64_t>(m_text[m_index] - '0');
            // This test guarantees that significand * 10 + digit fits in 64 bits. With
            // 1844674407370955161, digit 5 still fits (18446744073709551615), but digit 6 does
            // not.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                // Beyond 64 bits the number is kept as floating point.
                while (is_digit(peek_byte())) ++m_index;
                // The remaining digits are consumed and the whole text is handed to the floating
                // point parse.
                return parse_fraction_and_exponent(out, positive, start, build) &&
                       (out.kind = Number::Kind::floating, true);
            }
            significand = significand * 10 + digit;
            ++m_index;
        }
    } else {
        return fail_index("invalid number");
    }
    const int next = peek_byte();
    // A fraction or an exponent makes any number floating point, even "1.0".
    if (next == '.' || next == 'e' || next == 'E') return parse_fraction_and_exponent(out, positive, start, build);
    if (positive) {
        out.kind = Number::Kind::unsigned_int;
        out.unsigned_int = significand;
    } else if (significand == 0) {
        // Minus zero without fraction or exponent is the integer 0, as on the value road.
        out.kind = Number::Kind::unsigned_int;
        out.unsigned_int = 0;
    } else if (significand > std::uint64_t{1} << 63) {
        // Integers below the signed range are floating point.
        out.kind = Number::Kind::floating;
        out.floating = -static_cast<double>(significand);
    } else {
        out.kind = Number::Kind::negative_int;
        // Exactly 2^63 maps to the minimum int64, because negating 2^63 as int64 would overflow.
        out.negative_int = significand == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                                 : -static_cast<std::int64_t>(significand);
    }
    return true;
}

// exponent_hint is the count of integer digits plus the written exponent. It is used only to tell
// overflow from underflow when from_chars reports out of range: "1e400" gives 401 and is refused,
// while "1e-400" gives -399 and becomes zero.
bool TextSource::parse_fraction_and_exponent(Number& out, bool positive, std::size_t start, bool build) {
    std::int64_t exponent_hint = 0;
    for (std::size_t i = start + (positive ? 0 : 1); i < m_index && is_digit(static_cast<unsigned char>(m_text[i]));
         ++i)
        ++exponent_hint;
    if (peek_byte() == '.') {
        ++m_index;
        // A dot must be followed by a digit: "1." at the end of the text is an EOF error, and
        // "1.x" is an invalid number.
        if (!is_digit(peek_byte())) return peek_byte() < 0 ? fail_peek(eof_value) : fail_peek("invalid number");
        while (is_digit(peek_byte())) ++m_index;
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
        ++m_index;
        bool negative_exponent = false;
        if (peek_byte() == '+' || peek_byte() == '-') negative_exponent = m_text[m_index++] == '-';
        if (m_index >= m_text.size()) return fail_index(eof_value);
        if (!is_digit(static_cast<unsigned char>(m_text[m_index++]))) return fail_index("invalid number");
        std::int64_t exponent = m_text[m_index - 1] - '0';
        while (is_digit(peek_byte())) {
            // Growth stops at about a billion so that very long exponents cannot overflow; their
            // remaining digits are still consumed.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (m_text[m_index] - '0');
            ++m_index;
        }
        exponent_hint += negative_exponent ? -exponent : exponent;
    }
    out.kind = Number::Kind::floating;
    // With build off (skip_value), only the syntax is checked and nothing is converted.
    if (!build) return true;
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_index;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Too large is refused; too small rounds to zero.
        if (exponent_hint > 0) return fail_index("number out of range");
        // The sign survives the underflow, so "-1e-400" gives -0.0.
        value = positive ? 0.0 : -0.0;
    } else if (ec != std::errc{} || ptr != last || std::isinf(value)) {
        return fail_index("number out of range");
    }
    out.floating = value;
    return true;
}

bool TextSource::parse_number(Number& out, bool build) {
    if (peek_byte() == '-') {
        ++m_index;
        return parse_integer(out, false, build);
    }
    return parse_integer(out, true, build);
}

// Accepts only a non-negative integer up to max. For example, with max 255, "300" fails as an
// invalid value, "-1" also as an invalid value, and "1.5" as an invalid type. Each of these
// failures is positioned after the number.
bool TextSource::read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
    if (m_failed) return false;
    if (peek() != Token::number) return invalid_type(expecting);
    Number number;
    if (!parse_number(number, true)) return false;
    switch (number.kind) {
    case Number::Kind::unsigned_int:
        if (number.unsigned_int <= max) {
            out = number.unsigned_int;
            return true;
        }
        return fail_here(invalid_value_message(number.describe(), expecting));
    case Number::Kind::negative_int: return fail_here(invalid_value_message(number.describe(), expecting));
    case Number::Kind::floating: break;
    }
    return fail_here(invalid_type_message(number.describe(), expecting));
}

bool TextSource::decode_hex(std::uint16_t& out) {
    // Fewer than four bytes left moves the index to the end and reports EOF inside the string.
    if (m_text.size() - m_index < 4) {
        m_index = m_text.size();
        return fail_index(eof_string);
    }
    unsigned value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(m_text[m_index + static_cast<std::size_t>(i)]);
        valid = valid && digit >= 0;
        value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
    }
    // All four bytes are consumed before validity is checked, so a bad digit is reported after the
    // escape.
    m_index += 4;
    if (!valid) return fail_index("invalid escape");
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool TextSource::parse_escape() {
    if (m_index >= m_text.size()) return fail_index(eof_string);
    const char c = m_text[m_index++];
    switch (c) {
    case '"': m_scratch.push_back('"'); return true;
    case '\\': m_scratch.push_back('\\'); return true;
    case '/': m_scratch.push_back('/'); return true;
    case 'b': m_scratch.push_back('\b'); return true;
    case 'f': m_scratch.push_back('\f'); return true;
    case 'n': m_scratch.push_back('\n'); return true;
    case 'r': m_scratch.push_back('\r'); return true;
    case 't': m_scratch.push_back('\t'); return true;
    case 'u': break;
    default: return fail_index("invalid escape");
    }
    std::uint16_t first = 0;
    if (!decode_hex(first)) return false;
    // A value in the trailing surrogate range is refused when it stands first.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_index("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(m_scratch, first);
        return true;
    }
    // A leading surrogate must be followed at once by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (m_index >= m_text.size()) return fail_index(eof_string);
        if (m_text[m_index++] != expected) return fail_index("unexpected end of hex escape");
    }
    std::uint16_t second = 0;
    if (!decode_hex(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_index("lone leading surrogate in hex escape");
    append_utf8(m_scratch, 0x10000 + ((static_cast<std::uint32_t>(first - 0xD800) << 10) | (second - 0xDC00u)));
    return true;
}

// Without escapes, the result is a view of the text between the quotes. The first backslash copies
// the plain prefix into m_scratch, and from then on each plain run and each decoded escape is
// appended there. UTF-8 validation runs only if some byte of 0x80 or more was seen.
bool TextSource::scan_string(std::string_view& out) {
    ++m_index;  // opening quote
    const std::size_t start = m_index;
    bool copied = false;
    bool non_ascii = false;
    const std::size_t size = m_text.size();
    for (;;) {
        std::size_t i = m_index;
        // Eight bytes at a time up to the first byte that ends the plain run (quote, backslash, control byte).
        while (size - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_text.data() + i, 8);
            const std::uint64_t stops = stop_bytes(word);
            if (stops == 0) {
                non_ascii |= (word & high_bits) != 0;
                i += 8;
                continue;
            }
            // On other byte orders, i stays at the word start and the byte loop below finds the
            // stop.
            if constexpr (std::endian::native == std::endian::little) {
                // The lowest flag is a true stop: the bytes before it are plain.
                const auto plain = static_cast<unsigned>(std::countr_zero(stops)) / 8;
                // The mask keeps only the high bits of the plain bytes, so bytes past the stop do
                // not count as non-ASCII.
                non_ascii |= (word & high_bits & ((std::uint64_t{1} << (plain * 8)) - 1)) != 0;
                i += plain;
            }
            break;
        }
        while (i < size) {
            const auto c = static_cast<unsigned char>(m_text[i]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            non_ascii |= c >= 0x80;
            ++i;
        }
        if (i == size) {
            m_index = size;
            return fail_index(eof_string);
        }
        const char c = m_text[i];
        if (c == '"') {
            if (copied) {
                m_scratch.append(m_text.substr(m_index, i - m_index));
                out = m_scratch;
            } else {
                out = m_text.substr(start, i - start);
            }
            m_index = i + 1;
            // The raw text between the quotes is validated after the index has passed the closing
            // quote, so this error is positioned after the string.
            if (non_ascii && !utf8::is_valid(m_text.substr(start, i - start)))
                return fail_index("invalid unicode code point");
            return true;
        }
        if (c == '\\') {
            if (copied) {
                m_scratch.append(m_text.substr(m_index, i - m_index));
            } else {
                m_scratch.assign(m_text.substr(start, i - start));
                copied = true;
            }
            m_index = i + 1;
            if (!parse_escape()) return false;
            continue;
        }
        m_index = i + 1;
        // The index moves past the control byte, so the error is positioned just after it.
        return fail_index("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// The view may point into m_scratch, which the next escaped string overwrites.
bool TextSource::read_str(std::string_view& out, std::string_view expecting) {
    if (m_failed) return false;
    if (peek() != Token::string) return invalid_type(expecting);
    return scan_string(out);
}

// Copies the view, so the result outlives both m_scratch and later reads.
bool TextSource::read_string(std::string& out, std::string_view expecting) {
    std::string_view view;
    if (!read_str(view, expecting)) return false;
    out.assign(view);
    return true;
}

// A scalar of the wrong type is consumed first, so the error sits after it and its phrase can
// quote its value. An array or object is not consumed and is reported at its opening bracket.
bool TextSource::invalid_type(std::string_view expecting) {
    if (m_failed) return false;
    ValueDescription found;
    switch (peek()) {
    case Token::end_of_input: return fail_peek(eof_value);
    case Token::other: return fail_peek(expected_value);
    case Token::null:
        if (!read_null()) return false;
        found = ValueDescription::null();
        break;
    case Token::boolean: {
        const bool value = m_text[m_index++] == 't';
        if (!parse_ident(value ? "rue" : "alse")) return false;
        found = ValueDescription::boolean(value);
        break;
    }
    case Token::number: {
        Number number;
        if (!parse_number(number, true)) return false;
        found = number.describe();
        break;
    }
    case Token::string: {
        std::string_view text;
        if (!scan_string(text)) return false;
        found = ValueDescription::string(text);
        break;
    }
    case Token::array: found = ValueDescription::sequence(); break;
    case Token::object: found = ValueDescription::map(); break;
    }
    return fail_here(invalid_type_message(found, expecting));
}

// The depth is checked before the bracket is consumed, so "recursion limit exceeded" points at
// that bracket. m_first lets the first item come without a comma.
bool TextSource::enter_container() {
    if (m_depth >= max_depth) return fail_peek("recursion limit exceeded");
    ++m_depth;
    ++m_index;
    m_first = true;
    return true;
}

bool TextSource::begin_object() {
    if (m_failed) return false;
    return enter_container();
}

// Returns container_ended after consuming the closer, container_failed after reporting an error,
// or otherwise the byte that starts the next item (-1 at the end). A returned closer or -1 after a
// comma lets the caller report a trailing comma or EOF.
int TextSource::advance_in_container(char close, std::string_view eof_message, std::string_view comma_or_close) {
    skip_whitespace();
    int c = peek_byte();
    if (c == close) {
        ++m_index;
        --m_depth;
        m_first = false;
        return container_ended;
    }
    // The first item follows the opening bracket directly; later ones follow a comma.
    const bool first = std::exchange(m_first, false);
    // A comma right after the opening bracket is not taken here; it comes back as the byte, and
    // the item reader reports it.
    if (c == ',' && !first) {
        ++m_index;
        skip_whitespace();
        return peek_byte();
    }
    if (c < 0) return fail_peek(eof_message), container_failed;
    // Two items without a comma between them, as in "[1 2]", are refused here.
    if (!first) return fail_peek(comma_or_close), container_failed;
    return c;
}

Next TextSource::next_key(std::string_view& key) {
    if (m_failed) return Next::failed;
    switch (advance_in_container('}', eof_object, "expected `,` or `}`")) {
    case container_ended: return Next::end;
    case container_failed: return Next::failed;
    case '"': return scan_string(key) ? Next::item : Next::failed;
    // A closing brace right after a comma is a trailing comma, as in {"a":1,}.
    case '}': fail_peek(trailing_comma); return Next::failed;
    case -1: fail_peek(eof_value); return Next::failed;
    default: fail_peek("key must be a string"); return Next::failed;
    }
}

// Consumes the colon between a key and its value; EOF here counts as EOF inside the object.
bool TextSource::enter_value() {
    if (m_failed) return false;
    skip_whitespace();
    const int c = peek_byte();
    if (c == ':') {
        ++m_index;
        return true;
    }
    return c < 0 ? fail_peek(eof_object) : fail_peek("expected `:`");
}

// For a deferred error, steps over whitespace and one closing brace, so the error is pinned after
// the object.
void TextSource::fix_in_object() {
    if (!m_failed || m_positioned) return;
    skip_whitespace();
    if (peek_byte() == '}') ++m_index;
    fix();
}

bool TextSource::begin_array() {
    if (m_failed) return false;
    return enter_container();
}

Next TextSource::next_element() {
    if (m_failed) return Next::failed;
    switch (advance_in_container(']', eof_list, "expected `,` or `]`")) {
    case container_ended: return Next::end;
    case container_failed: return Next::failed;
    case ']': fail_peek(trailing_comma); return Next::failed;
    case -1: fail_peek(eof_value); return Next::failed;
    default: return Next::item;
    }
}

// Closes an array that has taken its fixed number of elements. For a two-element read of
// "[1,2,3]", the comma and the 3 make "trailing characters", and "[1,2,]" makes "trailing comma".
bool TextSource::end_fixed_array(std::size_t) {
    if (m_failed) return false;
    skip_whitespace();
    switch (peek_byte()) {
    case ']':
        ++m_index;
        --m_depth;
        return true;
    case ',':
        ++m_index;
        skip_whitespace();
        return peek_byte() == ']' ? fail_peek(trailing_comma) : fail_peek(trailing_characters);
    case -1: return fail_peek(eof_list);
    default: return fail_peek(trailing_characters);
    }
}

// For a deferred error, steps over a closing bracket, or over a comma and the whitespace after it,
// before pinning the position.
void TextSource::fix_in_array() {
    if (!m_failed || m_positioned) return;
    skip_whitespace();
    if (peek_byte() == ']') {
        ++m_index;
    } else if (peek_byte() == ',') {
        ++m_index;
        skip_whitespace();
    }
    fix();
}

bool TextSource::not_a_variant() {
    if (m_failed) return false;
    return peek() == Token::end_of_input ? fail_peek(eof_value) : fail_peek(expected_value);
}

// Walks any value with full checks, including the depth limit, escapes and UTF-8; numbers are only
// parsed for syntax.
bool TextSource::skip_value() {
    if (m_failed) return false;
    switch (peek()) {
    case Token::end_of_input: return fail_peek(eof_value);
    case Token::other: return fail_peek(expected_value);
    case Token::null: return read_null();
    case Token::boolean: return parse_ident(m_text[m_index++] == 't' ? "rue" : "alse");
    case Token::number: {
        Number number;
        return parse_number(number, false);
    }
    case Token::string: {
        std::string_view ignored;
        return scan_string(ignored);
    }
    case Token::array: {
        if (!begin_array()) return false;
        for (;;) {
            switch (next_element()) {
            case Next::end: return true;
            case Next::failed: return false;
            case Next::item:
                if (!skip_value()) return false;
            }
        }
    }
    case Token::object: {
        if (!begin_object()) return false;
        for (;;) {
            std::string_view key;
            switch (next_key(key)) {
            case Next::end: return true;
            case Next::failed: return false;
            case Next::item:
                if (!enter_value() || !skip_value()) return false;
            }
        }
    }
    }
    return false;
}

// Escapes and UTF-8 are not checked; a backslash just skips the byte after it, so "a\"b" runs on
// to the final quote.
bool TextSource::skip_span_string() {
    // From the opening quote to the closing one; an escaped quote does not end the string.
    for (std::size_t i = m_index + 1; i < m_text.size(); ++i) {
        if (m_text[i] == '\\') {
            ++i;
        } else if (m_text[i] == '"') {
            m_index = i + 1;
            return true;
        }
    }
    m_index = m_text.size();
    return fail_index(eof_string);
}

// A looser skip than skip_value: a scalar runs up to the next delimiter, and a container is
// matched by counting brackets. The depth limit is not applied and the contents are not checked.
bool TextSource::skip_span() {
    if (m_failed) return false;
    switch (peek()) {
    case Token::end_of_input: return fail_peek(eof_value);
    case Token::string: return skip_span_string();
    case Token::array:
    case Token::object: break;
    default: {
        // A number, a literal or stray bytes: up to whatever may follow a value.
        const std::size_t start = m_index;
        while (m_index < m_text.size() &&
               std::string_view(" \t\n\r,:]}[{\"").find(m_text[m_index]) == std::string_view::npos)
            ++m_index;
        // An empty run, such as a stray ':', is refused.
        return m_index > start || fail_peek(expected_value);
    }
    }
    const std::string_view eof = m_text[m_index] == '[' ? eof_list : eof_object;
    // Only the count of open brackets is kept, so any depth costs nothing; a mismatched pair is left to the value's
    // own reader.
    std::size_t open = 0;
    while (m_index < m_text.size()) {
        const char c = m_text[m_index];
        if (c == '"') {
            if (!skip_span_string()) return false;
            continue;
        }
        ++m_index;
        if (c == '[' || c == '{') {
            ++open;
        } else if ((c == ']' || c == '}') && --open == 0) {
            return true;
        }
    }
    return fail_index(eof);
}

// Builds a generic Held tree of the next value, keeping members in text order, including duplicate
// keys.
bool TextSource::read_held(Held& out) {
    if (m_failed) return false;
    return read_held_at(out);
}

// The failed check is done once in read_held; recursion here continues only after each step has
// succeeded.
bool TextSource::read_held_at(Held& out) {
    switch (peek()) {
    case Token::end_of_input: return fail_peek(eof_value);
    case Token::other: return fail_peek(expected_value);
    case Token::null: out.kind = Held::Kind::null; return read_null();
    case Token::boolean:
        out.kind = Held::Kind::boolean;
        out.boolean = m_text[m_index++] == 't';
        return parse_ident(out.boolean ? "rue" : "alse");
    case Token::number: {
        Number number;
        if (!parse_number(number, true)) return false;
        switch (number.kind) {
        case Number::Kind::unsigned_int:
            out.kind = Held::Kind::unsigned_int;
            out.unsigned_int = number.unsigned_int;
            break;
        case Number::Kind::negative_int:
            out.kind = Held::Kind::negative_int;
            out.negative_int = number.negative_int;
            break;
        case Number::Kind::floating:
            out.kind = Held::Kind::floating;
            out.floating = number.floating;
            break;
        }
        return true;
    }
    case Token::string: {
        std::string_view text;
        if (!scan_string(text)) return false;
        out.kind = Held::Kind::string;
        out.string.assign(text);
        return true;
    }
    case Token::array: {
        out.kind = Held::Kind::array;
        if (!begin_array()) return false;
        for (;;) {
            switch (next_element()) {
            case Next::end: return true;
            case Next::failed: return false;
            case Next::item:
                if (!read_held_at(out.items.emplace_back())) return false;
            }
        }
    }
    case Token::object: {
        out.kind = Held::Kind::object;
        if (!begin_object()) return false;
        for (;;) {
            std::string_view key;
            switch (next_key(key)) {
            case Next::end: return true;
            case Next::failed: return false;
            case Next::item: {
                // The member is appended before its value is read, so after a failure out still
                // holds this partly read member.
                auto& member = out.members.emplace_back(HeldMember{std::string(key), Held{}});
                if (!enter_value() || !read_held_at(member.value)) return false;
            }
            }
        }
    }
    }
    return false;
}

}  // namespace rulvo_rpc::json
