// Free texts the daemon keeps have generous limits, so no one client can make a listing too large for every client.

#include "limits.hpp"
#include "daemon_harness.hpp"

#include <fmt/format.h>

#include <functional>

namespace rulvo_standin::testing {
namespace {

using boost::json::array;
using boost::json::object;

// Concatenates `piece` `times` times; zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A target of exactly `length` characters.
std::string target_of(std::size_t length) { return "http://" + std::string(length - 10, 'a') + ":80"; }

// One key "work" and one site "web.local" exist first, so rename and update have something to act
// on; both count in the totals at the end.
TEST(Limits, OverLongTextsAreRefusedAtTheLimitAndNotBefore) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    daemon.result(desktop, "rulvo_key_add", params({object{{"name", "work"}, {"token", "work0123456789abcdefghij"}}}));
    daemon.result(desktop, "rulvo_site_create", params({object{{"kind", "local"}, {"name", "web"}, {"target", "1"}}}));

    struct Case {
        std::string what;
        std::size_t limit;
        std::string method;
        // The parameters with the text `length` characters long; `n` makes each accepted call distinct.
        std::function<array(std::size_t length, int n)> params;
    };
    // Incremented before every call, over the limit and at it, so each generated name is distinct.
    int n = 0;
    const std::vector<Case> cases{
        {"A key name", 200, "rulvo_key_add",
         [](std::size_t length, int i) {
             // The name starts with the decimal `i` and is padded with 'k' to exactly `length`:
             // for length 201 and i 1, "1" then 200 'k'. Distinct names avoid `already_exists`.
             return params({object{{"name", std::to_string(i) + std::string(length - std::to_string(i).size(), 'k')},
                                   {"token", "abcdefghijklmnopqrstuvwxyz"}}});
         }},
        {"A key name", 200, "rulvo_key_add",
         [](std::size_t length, int) {
             // Each piece is two bytes forming one UTF-8 character, so 200 pieces are 400 bytes
             // yet at the limit: the limit counts characters, not bytes.
             return params({object{{"name", repeated("\xc3\xa9", length)}, {"token", "abcdefghijklmnopqrstuvwxyz"}}});
         }},
        {"A key name", 200, "rulvo_key_rename",
         [](std::size_t length, int) {
             // The at-limit rename succeeds, so "work" becomes 200 'w' and stays among the three
             // keys.
             return params({object{{"from", "work"}, {"to", std::string(length, 'w')}}});
         }},
        {"A token", 1024, "rulvo_key_verify",
         [](std::size_t length, int) { return params({std::string(length, 't')}); }},
        {"A target", 2048, "rulvo_site_create",
         [](std::size_t length, int i) {
             return params(
                 {object{{"kind", "local"}, {"name", "s" + std::to_string(i)}, {"target", target_of(length)}}});
         }},
        {"A target", 2048, "rulvo_site_update",
         [](std::size_t length, int) {
             return params({"web.local", object{{"target", target_of(length)}}});
         }},
        {"A target", 2048, "rulvo_test_target", [](std::size_t length, int) { return params({target_of(length)}); }},
        {"A path", 4096, "rulvo_settings_set",
         [](std::size_t length, int) {
             // The path is "/" followed by `length - 1` 'p', so it is absolute and exactly
             // `length` long.
             return params({object{{"notify_on_down", true},
                                   {"use_system_cloudflared", false},
                                   {"cloudflared_path", "/" + std::string(length - 1, 'p')}}});
         }},
        {"A path", 4096, "rulvo_cloudflared_use",
         [](std::size_t length, int) { return params({"/" + std::string(length - 1, 'p')}); }},
    };
    for (const auto& c : cases) {
        // One over the limit: `usage`, saying what is too long.
        auto over = daemon.failure(desktop, c.method, c.params(c.limit + 1, ++n));
        EXPECT_EQ(over["code"], "usage") << c.method;
        // Only the token's refusal message is left unchecked.
        if (c.what != "A token") {
            // For example "A key name can have at most 200 characters".
            EXPECT_EQ(std::string(over["message"].as_string()),
                      fmt::format("{} can have at most {} characters", c.what, c.limit))
                << c.method;
        }
        // At the limit: not refused for its length (a path that leads nowhere is still `not_found`).
        auto at_limit = daemon.call(desktop, c.method, c.params(c.limit, ++n));
        // At the limit a call may still fail for another reason, such as a path that does not
        // exist; only a `usage` code inside the error data is excluded.
        if (const auto* error = at_limit.if_contains("error")) {
            EXPECT_NE(error->at("data").at("code"), "usage") << c.method << " at " << c.limit;
        }
    }

    // Nothing over a limit was kept.
    const auto keys = daemon.result(desktop, "rulvo_keys");
    // Three keys: the renamed "work" and the two at-limit adds.
    EXPECT_EQ(keys.as_array().size(), 3u);
    // `characters` counts characters, so the 200 two-byte names pass.
    for (const auto& key : keys.as_array()) EXPECT_LE(characters(key.at("name").as_string()), 200u);
    const auto sites = daemon.result(desktop, "rulvo_sites");
    // Two sites: "web.local" and the one created at the limit.
    EXPECT_EQ(sites.as_array().size(), 2u);
    for (const auto& site : sites.as_array()) EXPECT_LE(site.at("target").as_string().size(), 2048u);
}

}  // namespace
}  // namespace rulvo_standin::testing
