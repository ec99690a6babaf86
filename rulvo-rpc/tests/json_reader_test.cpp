/*
 * Tests the three reading roads for the fixture records. read_text parses text directly and
 * positions its messages by line and column, read_value reads a parsed boost::json value, and
 * read_held reads a Held filled by TextSource, which keeps repeated keys. The cases cover
 * defaults, unknown keys, enumeration forms, integer ranges, JSON syntax and string decoding. The
 * last tests check that the roads agree on what they accept and produce equal records. Each helper
 * turns a result into "<read>" on success or into the error's text, so one table holds both
 * outcomes.
 */
#include "fixture_records.hpp"
#include "rulvo_rpc/json/codec.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace {

using fixture::Color;
using fixture::Inner;
using fixture::Sample;
namespace json = rulvo_rpc::json;

// The smallest object the Sample reader accepts in these tests; full_array is the same record in
// array form with all eleven slots given.
constexpr std::string_view minimal = R"({"id":"a","port":1,"items":[]})";
constexpr std::string_view full_array = R"(["a",1,null,[],false,true,0,0,null,null,null])";

std::string text_error(std::string_view input) {
    auto result = json::read_text<Sample>(input);
    return result ? std::string("<read>") : result.error().to_string();
}

std::string value_error(std::string_view input) {
    auto result = json::read_value<Sample>(boost::json::parse(input));
    return result ? std::string("<read>") : result.error().to_string();
}

// Fills the Held from text first; the expectation flags any input where read_held or finish()
// fails before read_held<Sample> runs.
std::string held_error(std::string_view input) {
    json::TextSource src(input);
    json::Held held;
    EXPECT_TRUE(src.read_held(held) && src.finish()) << input;
    auto result = json::read_held<Sample>(held);
    return result ? std::string("<read>") : result.error().to_string();
}

struct Case {
    std::string input;
    std::string message;
};

TEST(JsonTextReader, ReadsEveryKindOfField) {
    // Covers the edges of each type: count at the u32 maximum, total at the u64 maximum, an Inner
    // without port, a colour by wire name and a timestamp with an offset.
    const auto sample = json::read_text<Sample>(
        R"({"id":"s1","port":8080,"note":"hi","items":[{"label":"x","port":1},{"label":"y"}],"flag":true,)"
        R"("enabled":false,"count":4294967295,"total":18446744073709551615,"color":"dark_blue",)"
        R"("at":"2024-05-01T12:00:00+02:00","path":"/tmp/a b"})");
    ASSERT_TRUE(sample) << sample.error().to_string();
    EXPECT_EQ(sample->id, "s1");
    EXPECT_EQ(sample->port, 8080);
    EXPECT_EQ(sample->note, "hi");
    EXPECT_EQ(sample->items, (std::vector<Inner>{{"x", 1}, {"y", std::nullopt}}));
    EXPECT_TRUE(sample->flag);
    EXPECT_FALSE(sample->enabled);
    EXPECT_EQ(sample->count, 4294967295u);
    EXPECT_EQ(sample->total, 18446744073709551615u);
    EXPECT_EQ(sample->color, Color::DarkBlue);
    // 12:00 at +02:00 is 10:00 UTC, so the offset is folded into the stored instant.
    EXPECT_EQ(sample->at, json::Timestamp::from_civil(2024, 5, 1, 10));
    EXPECT_EQ(sample->path, std::filesystem::path("/tmp/a b"));
}

TEST(JsonTextReader, AbsentFieldsTakeTheirDefaults) {
    // Optional fields read as empty, defaulted ones take the empty value or their named default, also in array form.
    for (std::string_view input : {minimal, std::string_view(R"(["a",1,null,[]])")}) {
        const auto sample = json::read_text<Sample>(input);
        ASSERT_TRUE(sample) << input << ": " << sample.error().to_string();
        EXPECT_EQ(*sample,
                  (Sample{"a", 1, std::nullopt, {}, false, true, 0, 0, std::nullopt, std::nullopt, std::nullopt}));
    }
}

TEST(JsonTextReader, NullOptionalsReadAsEmptyAndUnknownKeysAreSkipped) {
    // Unknown keys are skipped whatever they nest, including numbers with exponents and escaped
    // strings, both before and after the known keys.
    const auto sample = json::read_text<Sample>(
        R"({"x":{"deep":[1,-2.5e3,{"a":null,"b":"\u00e9"}]},"id":"a","note":null,"port":1,"items":[],"y":true})");
    ASSERT_TRUE(sample) << sample.error().to_string();
    EXPECT_FALSE(sample->note);
    // Writing the record back shows the skipped keys gone, the null note left out and each
    // defaulted member written with its value.
    EXPECT_EQ(json::to_json(*sample),
              R"({"id":"a","port":1,"items":[],"flag":false,"enabled":true,"count":0,"total":0})");
}

TEST(JsonTextReader, EnumerationForms) {
    // An enumeration also reads as an object whose one key is the wire name with null as its
    // value; whitespace around the string form is allowed.
    const auto object_form = json::read_text<Color>(R"({"green":null})");
    ASSERT_TRUE(object_form) << object_form.error().to_string();
    EXPECT_EQ(*object_form, Color::Green);
    EXPECT_EQ(json::read_text<Color>(R"( "red" )"), Color::Red);
}

TEST(JsonTextReader, RefusesBadInputWithPositionedMessages) {
    // An object holding 127 nested arrays reads, but one holding 128 is refused at the 128th
    // bracket, column 5 + 128 = 133.
    const std::string deep_ok =
        "{\"x\":" + std::string(127, '[') + std::string(127, ']') + R"(,"id":"a","port":1,"items":[]})";
    const std::string too_deep = "{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}";
    // One element past the eleven slots; the text road calls it trailing characters and positions
    // it at the 5.
    const std::string surplus = R"(["a",1,null,[],false,true,0,0,null,null,null,5])";
    EXPECT_EQ(text_error(deep_ok), "<read>");

    const Case cases[] = {
        // Record rules.
        {R"({"port":1,"items":[]})", "missing field `id` at line 1 column 21"},
        {"{}", "missing field `id` at line 1 column 2"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"({"note":null,"note":"x","id":"a","port":1,"items":[]})", "duplicate field `note` at line 1 column 19"},
        {R"({"id":"a","port":1,"items":[],"flag":null})", "invalid type: null, expected a boolean at line 1 column 41"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
        // Array form.
        {R"(["a",1])", "invalid length 3, expected struct Sample with 11 elements at line 1 column 7"},
        {R"(["a",1,null,[],])", "trailing comma at line 1 column 16"},
        {surplus, "trailing characters at line 1 column " + std::to_string(surplus.rfind('5') + 1)},
        // Integers.
        {R"({"id":"a","port":70000,"items":[]})", "invalid value: integer `70000`, expected u16 at line 1 column 22"},
        {R"({"id":"a","port":1,"items":[],"count":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 40"},
        {R"({"id":"a","port":1,"items":[],"count":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 41"},
        {R"({"total":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 29"},
        {R"({"port":01})", "invalid number at line 1 column 10"},
        {R"({"port":-})", "invalid number at line 1 column 10"},
        {R"({"count":1e400})", "number out of range at line 1 column 14"},
        // Enumerations.
        {R"({"id":"a","port":1,"items":[],"color":"Red"})",
         "unknown variant `Red`, expected one of `red`, `dark_blue`, `green` at line 1 column 43"},
        {R"({"color":5})", "expected value at line 1 column 10"},
        {R"({"color":{}})", "expected value at line 1 column 11"},
        {R"({"color":{"green":1}})", "invalid type: integer `1`, expected unit at line 1 column 19"},
        {R"({"color":{"green":null,"red":null}})", "expected value at line 1 column 22"},
        // Syntax.
        {R"({"id":"a","port":1,"items":[]} x)", "trailing characters at line 1 column 32"},
        {R"({"x":tru})", "expected ident at line 1 column 9"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"id" "a"})", "expected `:` at line 1 column 7"},
        {R"({"id":"a",})", "trailing comma at line 1 column 11"},
        {R"({"id":"a" "port":1})", "expected `,` or `}` at line 1 column 11"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
        {R"({"items":[{"label":"x"} {"label":"y"}]})", "expected `,` or `]` at line 1 column 25"},
        {too_deep, "recursion limit exceeded at line 1 column 133"},
        // Strings.
        {"{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {R"({"id":"\ud800"})", "unexpected end of hex escape at line 1 column 14"},
        {R"({"id":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"({"id":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19"},
        {R"({"id":"\q"})", "invalid escape at line 1 column 9"},
        {R"({"id":"\u12G4"})", "invalid escape at line 1 column 13"},
        {"{\"id\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"id\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 11"},
        {R"({"id":"abc)", "EOF while parsing a string at line 1 column 10"},
        // The same checks where the scanner reads eight bytes at a time.
        {"{\"id\":\"abcdefghijklmnop\xff\"}", "invalid unicode code point at line 1 column 25"},
        {"{\"id\":\"abcdefghijklmnopqrst\xc3\"}", "invalid unicode code point at line 1 column 29"},
        {"{\"id\":\"abcdefghijklmnopqrs\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 27"},
        {"{\"id\":\"abcdefghijklmnopqrstuvwxyz0123", "EOF while parsing a string at line 1 column 37"},
    };
    // 70000 fits no u16 and is a value error at its last digit, column 22. 18446744073709551616,
    // one past the u64 maximum, is read as floating point and so gives a type error. In strings a
    // control byte is reported at its own column and an invalid UTF-8 byte one column past it, so
    // a bad byte at column 8 reports column 9. An unterminated string reports the last column of
    // input.
    for (const auto& c : cases) EXPECT_EQ(text_error(c.input), c.message) << c.input;
}

TEST(JsonTextReader, ScansLongStrings) {
    // Plain runs longer than a word, with escapes and non-ASCII text at every offset of the word.
    for (std::size_t offset = 0; offset < 20; ++offset) {
        const std::string pad(offset, 'x');
        for (const auto& [raw, decoded] : std::vector<std::pair<std::string, std::string>>{
                 {pad + "abcdefghijklmnop", pad + "abcdefghijklmnop"},
                 {pad + "caf\xc3\xa9 latt\xc3\xa9 \xf0\x9f\x98\x80 end",
                  pad + "caf\xc3\xa9 latt\xc3\xa9 \xf0\x9f\x98\x80 end"},
                 {pad + "quote\\\" slash\\\\ tab\\t 0123456789", pad + "quote\" slash\\ tab\t 0123456789"},
             }) {
            // Each raw text is quoted and read as a plain std::string; the first two pairs read
            // unchanged and the third decodes its escapes.
            const auto text = json::read_text<std::string>("\"" + raw + "\"");
            ASSERT_TRUE(text) << raw << ": " << text.error().to_string();
            EXPECT_EQ(*text, decoded);
        }
    }
}

TEST(JsonTextReader, DecodesEscapes) {
    // The surrogate pair is joined into one four-byte UTF-8 sequence, and the escaped slash
    // decodes to a plain slash.
    const auto text = json::read_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// The value road applies the same rules without positions, and its wording differs in places.
// Twelve elements give "expected fewer elements in array" instead of trailing characters, and a
// colour of the wrong type names "string or map" instead of "expected value". A bad timestamp
// string passes on the timestamp parser's own message.
TEST(JsonValueReader, ReadsAndRefusesWithoutPositions) {
    EXPECT_EQ(value_error(minimal), "<read>");
    EXPECT_EQ(value_error(full_array), "<read>");
    const Case cases[] = {
        {R"({"port":1,"items":[]})", "missing field `id`"},
        {R"(["a",1])", "invalid length 3, expected struct Sample with 11 elements"},
        {R"(["a",1,null,[],false,true,0,0,null,null,null,5])", "invalid length 12, expected fewer elements in array"},
        {R"({"id":"a","port":70000,"items":[]})", "invalid value: integer `70000`, expected u16"},
        {R"({"id":"a","port":-1,"items":[]})", "invalid value: integer `-1`, expected u16"},
        {R"({"id":"a","port":1.5,"items":[]})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"id":"a","port":1,"items":[],"flag":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","port":1,"items":{}})", "invalid type: map, expected a sequence"},
        {R"({"color":5})", "invalid type: integer `5`, expected string or map"},
        {R"({"color":{"red":null,"green":null}})", "invalid value: map, expected map with a single key"},
        {R"({"color":{"red":true}})", "invalid type: boolean `true`, expected unit"},
        {R"({"color":"Red"})", "unknown variant `Red`, expected one of `red`, `dark_blue`, `green`"},
        {R"({"at":"yesterday"})", "input contains invalid characters"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error(c.input), c.message) << c.input;
}

// Unlike a parsed value, the held form sees both "id" keys and refuses the duplicate. It counts
// array elements, reporting "expected 11 elements in sequence" for twelve.
TEST(JsonHeldReader, KeepsRepeatedKeysAndCountsElements) {
    EXPECT_EQ(held_error(minimal), "<read>");
    const Case cases[] = {
        {R"({"id":"a","id":"b"})", "duplicate field `id`"},
        {R"(["a",1,null,[],false,true,0,0,null,null,null,5])", "invalid length 12, expected 11 elements in sequence"},
        {R"({"id":"a","port":-1,"items":[]})", "invalid value: integer `-1`, expected u16"},
        {R"({"color":{"red":null,"green":null}})", "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) EXPECT_EQ(held_error(c.input), c.message) << c.input;
}

// Minus zero is a number without fraction or exponent whose value fits, so every road reads it as 0; with a fraction
// or an exponent it is floating point and every road refuses it.
TEST(JsonRoads, AgreeOnMinusZero) {
    // For the refused rows, column is where the text road places the error: the last character of
    // -0.0 or -0e0 is column 42. A -0 given for id is refused as integer 0, with its sign dropped,
    // at column 8.
    const struct {
        std::string input;
        std::string message;  // without the text road's position
        std::size_t column;
    } cases[] = {
        {R"({"id":"a","port":-0,"items":[]})", "<read>", 0},
        {R"({"id":"a","port":1,"items":[],"count":-0})", "<read>", 0},
        {R"({"id":"a","port":1,"items":[],"total":-0})", "<read>", 0},
        {R"({"id":"a","port":1,"items":[],"count":-0.0})", "invalid type: floating point `-0.0`, expected u32", 42},
        {R"({"id":"a","port":1,"items":[],"count":-0e0})", "invalid type: floating point `-0.0`, expected u32", 42},
        {R"({"id":-0})", "invalid type: integer `0`, expected a string", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // "<read>" marks the rows that every road accepts; for the others the text road's message
        // gets the position appended.
        const bool reads = c.message == "<read>";
        EXPECT_EQ(text_error(c.input), reads ? c.message : c.message + " at line 1 column " + std::to_string(c.column));
        EXPECT_EQ(value_error(c.input), c.message);
        EXPECT_EQ(held_error(c.input), c.message);
        if (!reads) continue;
        // The same record as with a plain 0.
        std::string zero = c.input;
        // Removing the minus sign gives the same input with a plain 0, whose record the -0 reads
        // must equal.
        zero.erase(zero.find("-0"), 1);
        const auto expected = json::read_text<Sample>(zero);
        ASSERT_TRUE(expected);
        EXPECT_EQ(json::read_text<Sample>(c.input), *expected);
        EXPECT_EQ(json::read_value<Sample>(boost::json::parse(c.input)), *expected);
    }
}

TEST(JsonRoads, AgreeOnWhatTheyAccept) {
    // One record using each member, a one-key colour object, a fractional timestamp and an unknown
    // key; each road must produce the text road's record.
    const std::string text =
        R"({"id":"s","port":80,"note":"n","items":[{"label":"l","port":2}],"flag":true,"enabled":false,"count":3,)"
        R"("total":4,"color":{"red":null},"at":"2020-01-01T00:00:00.5Z","path":"p","extra":[[]]})";
    const auto from_text = json::read_text<Sample>(text);
    ASSERT_TRUE(from_text) << from_text.error().to_string();
    EXPECT_EQ(json::read_value<Sample>(boost::json::parse(text)), *from_text);
    json::TextSource src(text);
    json::Held held;
    ASSERT_TRUE(src.read_held(held));
    EXPECT_EQ(json::read_held<Sample>(held), *from_text);
}

}  // namespace
