#include "rulvo_rpc/json/text_source.hpp"

#include <gtest/gtest.h>

namespace {

using rulvo_rpc::json::Next;
using rulvo_rpc::json::TextSource;

// The client keeps the raw text of a member's value (a result, an error's data) to read it later as its own type.
TEST(TextSourceOffset, GivesTheRawTextOfEachMemberValue) {
    const std::string_view text = R"( { "a" : [1, {"x":"}"}] , "b":"q\"", "c" :null } )";
    TextSource src(text);
    ASSERT_EQ(src.peek(), rulvo_rpc::json::Token::object);
    ASSERT_TRUE(src.begin_object());
    std::vector<std::pair<std::string, std::string>> spans;
    for (;;) {
        std::string_view key;
        const Next next = src.next_key(key);
        ASSERT_NE(next, Next::failed);
        if (next == Next::end) break;
        std::string name(key);
        ASSERT_TRUE(src.enter_value());
        src.peek();
        const std::size_t start = src.offset();
        ASSERT_TRUE(src.skip_value());
        spans.emplace_back(std::move(name), std::string(text.substr(start, src.offset() - start)));
    }
    EXPECT_TRUE(src.finish());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", R"([1, {"x":"}"}])"}, {"b", R"("q\"")"}, {"c", "null"}};
    EXPECT_EQ(spans, expected);
}

}  // namespace
