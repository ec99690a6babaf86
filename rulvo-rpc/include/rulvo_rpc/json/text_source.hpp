#pragma once

#include "rulvo_rpc/json/held.hpp"
#include "rulvo_rpc/json/read_error.hpp"
#include "rulvo_rpc/json/source.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rulvo_rpc::json {

// Our own pull reader over one JSON text. We need exact messages with line and column, duplicate detection, raw spans
// and a depth limit inside skipped values, which no JSON library here gives.
//
// Every operation returns false once the reader has failed; the failure is kept and the reader does nothing more.
// Failures found by the caller (a missing field, an unknown variant) are given a position by the fix operations at the
// place a reader stops: after the value, or after the closing bracket of the container that held it.
class TextSource {
public:
    static constexpr bool has_positions = true;

    explicit TextSource(std::string_view text) noexcept : m_text(text) {}

    // Skips white space and tells what comes next.
    Token peek() noexcept {
        skip_whitespace();
        switch (peek_byte()) {
        case -1: return Token::end_of_input;
        case 'n': return Token::null;
        case 't':
        case 'f': return Token::boolean;
        case '"': return Token::string;
        case '[': return Token::array;
        case '{': return Token::object;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return Token::number;
        default: return Token::other;
        }
    }
    // After the one value of the text only white space may follow.
    bool finish();

    bool read_null();
    bool read_bool(bool& out, std::string_view expecting);
    bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
    bool read_string(std::string& out, std::string_view expecting);
    // Like read_string, but the view stays valid only until the next read.
    bool read_str(std::string_view& out, std::string_view expecting);
    bool read_held(Held& out);

    // Consumes the value in the way, describes it, and fails with the invalid-type message.
    bool invalid_type(std::string_view expecting);
    // A failure found just after a value was read, positioned where the reader stands.
    bool fail_here(std::string message);
    // A failure that the enclosing container positions (fix_in_object, fix_in_array).
    bool fail_later(std::string message);

    bool begin_object();
    // Reads the next key (after a comma when needed) but not its colon; `end` consumes the closing brace.
    Next next_key(std::string_view& key);
    // Consumes the colon before a member's value.
    bool enter_value();
    bool skip_value();
    // Moves past the value in the way by its brackets and quotes alone, with no depth limit and without judging what
    // lies between them: it finds where a value ends that its own reader checks later, so that a fault inside it
    // costs that value only.
    bool skip_span();
    // Positions a pending failure the way a reader that stopped inside an object does.
    void fix_in_object();

    bool begin_array();
    // `item` leaves the reader at the element; `end` consumes the closing bracket.
    Next next_element();
    // After the fields of a record read as an array: only the closing bracket may follow.
    bool end_fixed_array(std::size_t count);
    void fix_in_array();

    // The one-key object form of an enumeration value: `{"wire":null}`. `match(key)` reports whether the key names a
    // value, failing the source itself when it does not.
    template <class Match>
    bool read_variant_object(Match&& match);
    // Anything that is neither a string nor an object where an enumeration value belongs.
    bool not_a_variant();

    // Where the reader stands: after peek() the start of the next value, after reading or skipping a value its end.
    // Two offsets give the raw text of a value, to be read later by its own reader.
    [[nodiscard]] std::size_t offset() const noexcept { return m_index; }

    [[nodiscard]] bool failed() const noexcept { return m_failed; }
    // The failure, positioned where the reader stopped if nothing positioned it before.
    [[nodiscard]] ReadError error() const;

private:
    struct Number;

    int peek_byte() noexcept { return m_index < m_text.size() ? static_cast<unsigned char>(m_text[m_index]) : -1; }
    // Inline, with a fast exit: compact text has no white space, and this runs before every token.
    void skip_whitespace() noexcept {
        while (m_index < m_text.size()) {
            const char c = m_text[m_index];
            if (c > ' ' || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) return;
            ++m_index;
        }
    }
    bool parse_ident(std::string_view rest);
    bool parse_number(Number& out, bool build);
    bool parse_integer(Number& out, bool positive, bool build);
    bool parse_fraction_and_exponent(Number& out, bool positive, std::size_t start, bool build);
    bool scan_string(std::string_view& out);
    bool skip_span_string();
    bool parse_escape();
    bool decode_hex(std::uint16_t& out);
    bool read_held_at(Held& out);
    bool enter_container();
    // Past the comma between two items of an object or array: the byte that starts the next item (-1 at the end of
    // the text), or container_ended (closing bracket consumed) or container_failed.
    static constexpr int container_ended = -2;
    static constexpr int container_failed = -3;
    int advance_in_container(char close, std::string_view eof_message, std::string_view comma_or_close);

    bool fail_at(std::size_t index, std::string_view message);
    bool fail_peek(std::string_view message) { return fail_at(m_index + 1, message); }
    bool fail_index(std::string_view message) { return fail_at(m_index, message); }
    void fix() noexcept;

    std::string_view m_text;
    std::size_t m_index = 0;
    unsigned m_depth = 0;
    bool m_first = false;  // between opening a container and asking for its first item
    bool m_failed = false;
    bool m_positioned = false;
    std::size_t m_error_index = 0;
    std::string m_message;
    std::string m_scratch;
};

template <class Match>
bool TextSource::read_variant_object(Match&& match) {
    if (!enter_container()) return false;
    m_first = false;
    std::string_view key;
    // The key is read like any string value, so a non-string key is described as the value it is.
    if (peek() != Token::string) return invalid_type("variant identifier");
    if (!read_str(key, "variant identifier")) return false;
    if (!match(key)) {
        fix();
        return false;
    }
    skip_whitespace();
    if (peek_byte() != ':')
        return peek_byte() < 0 ? fail_peek("EOF while parsing an object") : fail_peek("expected `:`");
    ++m_index;
    if (peek() == Token::null) {
        if (!read_null()) return false;
    } else {
        return invalid_type("unit");
    }
    skip_whitespace();
    if (peek_byte() == '}') {
        ++m_index;
        --m_depth;
        return true;
    }
    return peek_byte() < 0 ? fail_index("EOF while parsing an object") : fail_index("expected value");
}

}  // namespace rulvo_rpc::json
