/*
 * Checks that script_safe_json turns serialised JSON into text that can be placed inside a script:
 * characters that could close the element or break a line are escaped, the value read back is
 * unchanged, and invalid JSON is refused.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "rulvo_platform/script_json.hpp"

namespace {

using rulvo_platform::script_safe_json;

TEST(ScriptJson, EscapesWhatCouldEndOrBreakAScript) {
    const std::string injection = "\"quote\" </script><script>alert(1)</script> line\xE2\x80\xA8sep\xE2\x80\xA9 end";
    const std::string json = boost::json::serialize(boost::json::value{{"text", injection}});
    const auto safe = script_safe_json(json);
    ASSERT_TRUE(safe);
    // With no '<' left, the </script> inside the value cannot end the element.
    EXPECT_EQ(safe->find('<'), std::string::npos);
    EXPECT_EQ(safe->find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(safe->find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_NE(safe->find(R"(\"quote\")"), std::string::npos);
    // The same value comes back when a script (or any JSON reader) reads it.
    EXPECT_EQ(boost::json::parse(*safe).at("text").as_string(), injection);
}

TEST(ScriptJson, RefusesInvalidJsonAndKeepsOtherText) {
    for (const char* bad : {"", "{", "{'a':1}", "undefined", "[1,]", "\"\xFF\""}) {
        EXPECT_FALSE(script_safe_json(bad)) << bad;
    }
    // Valid JSON with nothing to escape, non-ASCII letters included, comes back byte for byte.
    EXPECT_EQ(script_safe_json(R"({"a":[1,true,null,"é"]})"), R"({"a":[1,true,null,"é"]})");
    EXPECT_EQ(rulvo_platform::script_string("a</b"), R"("a\u003c/b")");
}

}  // namespace
