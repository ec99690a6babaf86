/*
 * Checks the UTF-8 helpers against a table of boundary and broken byte sequences. decode must
 * report the first sequence's code point, or none, and how many bytes it covered. is_valid must
 * agree with decode on the whole input, and must give the same verdict when the bytes sit between
 * two ASCII letters. lossy must turn broken input into valid text with one replacement per broken
 * sequence, and must leave valid text as it is.
 */
#include "rulvo_rpc/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

namespace utf8 = rulvo_rpc::utf8;
using namespace std::string_view_literals;

// One table row: a label for failure output, the input bytes, and what decode must report for the
// first sequence. The nul row uses an sv literal so its embedded zero byte counts, which gives it
// length 1.
struct Case {
    std::string_view what;
    std::string_view bytes;
    std::optional<char32_t> code;  // of the first sequence
    // For broken input the length covers the lead byte plus any continuation bytes accepted before
    // the fault, and is never less than one, as the three truncated rows show with 1, 2 and 3.
    std::size_t length;            // of the first sequence, broken or not
};

// Each edge of well-formed UTF-8 from both sides.
constexpr Case sequences[] = {
    {"nul", "\0"sv, U'\0', 1},
    {"last one-byte", "\x7F", U'\x7F', 1},
    {"first two-byte", "\xC2\x80", U'\x80', 2},
    {"no-break space", "\xC2\xA0", U'\xA0', 2},
    {"last two-byte", "\xDF\xBF", U'\u07FF', 2},
    {"first three-byte", "\xE0\xA0\x80", U'\u0800', 3},
    {"last before surrogates", "\xED\x9F\xBF", U'\uD7FF', 3},
    {"first after surrogates", "\xEE\x80\x80", U'\uE000', 3},
    {"last three-byte", "\xEF\xBF\xBF", U'\uFFFF', 3},
    {"first four-byte", "\xF0\x90\x80\x80", U'\U00010000', 4},
    {"last code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
    // Overlong forms.
    {"overlong slash in two", "\xC0\xAF", std::nullopt, 1},
    {"overlong last two-byte lead", "\xC1\xBF", std::nullopt, 1},
    {"overlong in three", "\xE0\x9F\xBF", std::nullopt, 1},
    {"overlong in four", "\xF0\x8F\xBF\xBF", std::nullopt, 1},
    // Surrogates.
    {"first surrogate", "\xED\xA0\x80", std::nullopt, 1},
    {"last surrogate", "\xED\xBF\xBF", std::nullopt, 1},
    // Above U+10FFFF.
    {"U+110000", "\xF4\x90\x80\x80", std::nullopt, 1},
    {"lead F5", "\xF5\x80\x80\x80", std::nullopt, 1},
    {"lead FF", "\xFF", std::nullopt, 1},
    // Truncated.
    {"two-byte cut", "\xC2", std::nullopt, 1},
    {"three-byte cut after two", "\xE2\x82", std::nullopt, 2},
    {"four-byte cut after three", "\xF0\x9F\x98", std::nullopt, 3},
    // Bad continuation bytes.
    {"space after lead", "\xC2\x20", std::nullopt, 1},
    {"lead after lead", "\xC2\xC2\xA0", std::nullopt, 1},
    {"ascii third byte", "\xE2\x82\x41", std::nullopt, 2},
    {"lone continuation", "\x80", std::nullopt, 1},
    {"ascii fourth byte", "\xF0\x9F\x98\x41", std::nullopt, 3},
};

TEST(Utf8, DecodesEachEdgeAndRefusesEachBrokenForm) {
    for (const Case& c : sequences) {
        const utf8::Decoded decoded = utf8::decode(c.bytes);
        EXPECT_EQ(decoded.code, c.code) << c.what;
        EXPECT_EQ(decoded.length, c.length) << c.what;
        // Valid only when the first sequence decodes and uses up every byte, so a row like lead
        // after lead, whose good tail follows a broken lead, is still invalid as a whole.
        const bool whole = c.code.has_value() && c.length == c.bytes.size();
        EXPECT_EQ(utf8::is_valid(c.bytes), whole) << c.what;
        // Inside text the verdict is the same.
        EXPECT_EQ(utf8::is_valid("a" + std::string(c.bytes) + "b"), whole) << c.what;
    }
}

TEST(Utf8, LossyTextReplacesEachBrokenSequenceOnce) {
    // The surrogate row, whose decode length is 1, becomes three replacements, one per byte, while
    // the three-byte cut after two, length 2, becomes a single replacement.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain \xC3\xA9t\xC3\xA9", "plain \xC3\xA9t\xC3\xA9"},
        {"a\xC2\x20"
         "b",
         "a\xEF\xBF\xBD b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98"
         "x\xF0\x9F\x98\x80",
         "\xEF\xBF\xBDx\xF0\x9F\x98\x80"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(utf8::lossy(bytes), shown) << bytes;
        // Whatever goes in, the lossy output must itself be valid.
        EXPECT_TRUE(utf8::is_valid(utf8::lossy(bytes))) << bytes;
    }
}

}  // namespace
