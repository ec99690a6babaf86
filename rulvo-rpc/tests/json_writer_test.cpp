/*
 * Tests the writer and the timestamp format. to_json emits members in declaration order, leaves
 * out empty optionals and escapes only what JSON requires, and writing text that was read back
 * gives the same bytes. format_timestamp writes UTC with zero, three, six or nine fraction digits.
 * parse_timestamp accepts offsets and relaxed separators and refuses with short messages, which
 * the record reader positions after the string.
 */
#include "fixture_records.hpp"
#include "rulvo_rpc/json/codec.hpp"

#include <gtest/gtest.h>

namespace {

namespace json = rulvo_rpc::json;
using fixture::Sample;

TEST(JsonWriter, WritesDeclarationOrderAndLeavesOutEmptyOptionals) {
    // The initialisers follow Sample's member order; note is empty and so absent from the text,
    // while the defaulted members are written even when false or zero.
    Sample sample{"s1",
                  8080,
                  std::nullopt,
                  {{"x", 1}, {"y", std::nullopt}},
                  true,
                  false,
                  7,
                  9,
                  fixture::Color::DarkBlue,
                  json::Timestamp::from_civil(2024, 5, 1, 10, 0, 0, 250'000'000),
                  std::filesystem::path("/a/b")};
    const std::string text = json::to_json(sample);
    // 250'000'000 ns is written as .250, a full group of three digits, not as .25.
    EXPECT_EQ(text,
              R"({"id":"s1","port":8080,"items":[{"label":"x","port":1},{"label":"y"}],"flag":true,"enabled":false,)"
              R"("count":7,"total":9,"color":"dark_blue","at":"2024-05-01T10:00:00.250Z","path":"/a/b"})");
    // Reading the text and writing it again gives the same bytes.
    const auto again = json::read_text<Sample>(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(json::to_json(*again), text);
    // With every member empty, Sparse writes an empty object.
    EXPECT_EQ(json::to_json(fixture::Sparse{}), "{}");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    const struct {
        std::string input;
        std::string written;
    } cases[] = {
        {"plain", R"("plain")"},
        {"line\nfeed", R"("line\nfeed")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\r\t", R"("\b\f\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"/ \x7f caf\xc3\xa9 \xe2\x80\xa8", "\"/ \x7f caf\xc3\xa9 \xe2\x80\xa8\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_json(c.input), c.written);
        EXPECT_EQ(json::read_text<std::string>(c.written), c.input);
    }
}

TEST(JsonTimestamp, WritesUtcWithTheShortestFractionGroup) {
    using json::Timestamp;
    // 1'500'000'000 ns past 23:59:59 is written as second 60. The 1969 case is an instant before
    // the epoch, and year 10000 gets a + sign to go beyond four digits. Each written text parses
    // back to the same value.
    const struct {
        Timestamp value;
        std::string written;
    } cases[] = {
        {Timestamp::from_civil(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
        {Timestamp::from_civil(2024, 1, 1, 0, 0, 0, 1'000'000), "2024-01-01T00:00:00.001Z"},
        {Timestamp::from_civil(2024, 1, 1, 0, 0, 0, 1'000), "2024-01-01T00:00:00.000001Z"},
        {Timestamp::from_civil(2024, 1, 1, 0, 0, 0, 1), "2024-01-01T00:00:00.000000001Z"},
        {Timestamp::from_civil(2016, 12, 31, 23, 59, 59, 1'500'000'000), "2016-12-31T23:59:60.500Z"},
        {Timestamp::from_civil(1969, 12, 31, 23, 59, 59, 999'000'000), "1969-12-31T23:59:59.999Z"},
        {Timestamp::from_civil(10000, 1, 1), "+10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::format_timestamp(c.value), c.written);
        EXPECT_EQ(json::parse_timestamp(c.written), c.value) << c.written;
    }
}

TEST(JsonTimestamp, ReadsOffsetsAndRelaxedForms) {
    const auto expected = json::Timestamp::from_civil(2024, 5, 1, 10, 0, 0);
    // All these texts name one instant: 12:00 at +02:00 and 07:30 at -02:30 are both 10:00 UTC.
    // Lowercase t, z and utc, a space separator, an offset without colon, trailing spaces and
    // twelve zero fraction digits are all accepted.
    for (std::string_view text : {"2024-05-01T12:00:00+02:00", "2024-05-01t12:00:00+0200", "2024-05-01 10:00:00Z",
                                  "2024-05-01T10:00:00z", "2024-05-01T10:00:00 UTC", "2024-05-01T10:00:00utc  ",
                                  "2024-05-01T07:30:00-02:30", "2024-05-01T10:00:00.000000000000Z"}) {
        EXPECT_EQ(json::parse_timestamp(text), expected) << text;
    }
    // Only nine fraction digits are kept; the tenth does not change the value.
    EXPECT_EQ(json::parse_timestamp("2024-05-01T10:00:00.1234567891Z"),
              json::Timestamp::from_civil(2024, 5, 1, 10, 0, 0, 123'456'789));
}

// A missing offset is a premature end. 2023 has no February 29, and hour 24 and offset minute 60
// are out of range.
TEST(JsonTimestamp, RefusesWithTheParsersMessages) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"yesterday", "input contains invalid characters"},
        {"2024-05-01", "premature end of input"},
        {"2024-05-01T10:00:00", "premature end of input"},
        {"2024-05-01T10:00:00Zjunk", "trailing input"},
        {"2024-13-01T10:00:00Z", "input is out of range"},
        {"2023-02-29T10:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T10:00:00+01:60", "input is out of range"},
        {"2024-05-01X10:00:00Z", "input contains invalid characters"},
    };
    for (const auto& c : cases) {
        const auto parsed = json::parse_timestamp(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.message) << c.text;
    }
    // Through the record reader the message is positioned after the string.
    const auto bad = json::read_text<Sample>(R"({"at":"2024-13-01T10:00:00Z"})");
    ASSERT_FALSE(bad);
    // Column 28 is the string's closing quote, so the parser's message is placed after the whole
    // string rather than at the bad month.
    EXPECT_EQ(bad.error().to_string(), "input is out of range at line 1 column 28");
    const auto not_string = json::read_text<Sample>(R"({"at":5})");
    ASSERT_FALSE(not_string);
    // Comparing .message alone checks the text without its position.
    EXPECT_EQ(not_string.error().message,
              "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
}

}  // namespace
