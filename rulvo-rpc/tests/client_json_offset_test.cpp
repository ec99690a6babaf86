#include "rulvo_rpc/json/text_source.hpp"

#include <gtest/gtest.h>

namespace {

using rulvo_rpc::json::Next;
using rulvo_rpc::json::TextSource;

// The client keeps the raw text of a member's value (a result, an item, an error's data) to read it later as its own
// type. Only brackets and quotes delimit it: depth and what lies inside are for the value's own reader.
TEST(TextSourceSpan, GivesTheRawTextOfEachMemberValue) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string text = R"( { "a" : [1, {"x":"}"}] , "b":"q\"", "c" :null, "d":)" + deep +
                             R"(, "e":"\udc00", "f":-12.5e3, "g":{"h":"]\\"},"i":tru })";
    TextSource src(text);
    ASSERT_EQ(src.peek(), rulvo_rpc::json::Token::object);
    ASSERT_TRUE(src.begin_object());
    std::vector<std::pair<std::string, std::string>> spans;
    for (;;) {
        std::string_view key;
        const Next next = src.next_key(key);
        ASSERT_NE(next, Next::failed) << src.error().to_string();
        if (next == Next::end) break;
        std::string name(key);
        ASSERT_TRUE(src.enter_value());
        src.peek();
        const std::size_t start = src.offset();
        ASSERT_TRUE(src.skip_span()) << src.error().to_string();
        spans.emplace_back(std::move(name), text.substr(start, src.offset() - start));
    }
    EXPECT_TRUE(src.finish());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", R"([1, {"x":"}"}])"}, {"b", R"("q\"")"}, {"c", "null"},           {"d", deep},
        {"e", R"("\udc00")"},       {"f", "-12.5e3"},  {"g", R"({"h":"]\\"})"}, {"i", "tru"},
    };
    EXPECT_EQ(spans, expected);
}

// A value whose end cannot be found is the failure of the text around it.
TEST(TextSourceSpan, RefusesAValueWithoutAnEnd) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("abc\")", "EOF while parsing a string at line 1 column 6"},
        {R"([1, [2])", "EOF while parsing a list at line 1 column 7"},
        {R"({"a":[})", "EOF while parsing an object at line 1 column 7"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {",", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        TextSource src(c.text);
        EXPECT_FALSE(src.skip_span()) << c.text;
        EXPECT_EQ(src.error().to_string(), c.message) << c.text;
    }
}

}  // namespace
