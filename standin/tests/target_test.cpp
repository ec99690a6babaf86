/*
 * Checks the target, local-name and hostname parsers by feeding them literal strings and comparing
 * the normalized result, or expecting refusal.
 */
#include "target.hpp"

#include <gtest/gtest.h>

namespace rulvo_standin {
namespace {

TEST(Target, AcceptedFormsBecomeOneUrl) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3000", "http://127.0.0.1:3000"},
        {" 3000 ", "http://127.0.0.1:3000"},
        {"localhost:8080", "http://localhost:8080"},
        {"http://127.0.0.1:3000/path?x=1", "http://127.0.0.1:3000"},
        {"HTTPS://App.Test", "https://app.test:443"},
        {"http://example.test", "http://example.test:80"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"1", "http://127.0.0.1:1"},
        {"65535", "http://127.0.0.1:65535"},
    };
    for (const auto& [text, url] : cases) {
        auto target = parse_target(text);
        ASSERT_TRUE(target) << text << ": " << target.error();
        EXPECT_EQ(target->url(), url) << text;
    }
}

TEST(Target, RefusedForms) {
    // Ports 0 and 65536 fall just outside the accepted 1 to 65535 range; the rest have empty or
    // non-numeric ports, a non-http scheme, no host, an unclosed bracket or stray text.
    for (std::string_view text : {"", "0", "65536", "-1", "abc", "host:", "host:port", "ftp://x:21", "http://", "[::1",
                                  "a b:80", "http://x:99999", "3000x"})
        EXPECT_FALSE(parse_target(text)) << text;
}

TEST(Names, LocalNamesAreOneLowerCaseLabel) {
    EXPECT_EQ(parse_local_name("MyApp").value_or(""), "myapp");
    // A trailing .local is stripped, while any other dot is refused.
    EXPECT_EQ(parse_local_name("my-app.local").value_or(""), "my-app");
    // 63 characters is the longest label accepted; 64 is refused below.
    EXPECT_EQ(parse_local_name(std::string(63, 'a')).value_or(""), std::string(63, 'a'));
    for (std::string_view text : {"", "-a", "a-", "a_b", "a.b", "ü"}) EXPECT_FALSE(parse_local_name(text)) << text;
    EXPECT_FALSE(parse_local_name(std::string(64, 'a')));
}

TEST(Names, HostnamesAreDottedLabels) {
    // At least two labels are required, so a single word is refused.
    EXPECT_EQ(parse_hostname("App.Example.com").value_or(""), "app.example.com");
    for (std::string_view text : {"", "example", "a..b", ".a.b", "a.b.", "a_b.c", "-a.b"})
        EXPECT_FALSE(parse_hostname(text)) << text;
}

}  // namespace
}  // namespace rulvo_standin
