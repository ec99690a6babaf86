/*
 * Tests the daemon's key commands through a Harness on a temporary home: verifying tokens, adding,
 * replacing, renaming and removing keys, the refusals, keys tied to sites, domain grouping,
 * scripted accounts and keeping tokens out of files and logs. The fake token checks derive
 * everything from the token text: the first eight characters name the account, the part after '@'
 * lists zones, and words such as "noscope" or "revoked" change the outcome. The
 * `test_token_accounts` call overrides that derivation for one token until it is given an empty
 * list. Each test starts from a fresh fixture, so no key or site carries over between tests.
 */
#include "daemon_harness.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::array;
using boost::json::object;

// The part before '@' is what the secrecy test treats as the secret; the two names after '@'
// become the token's zones.
constexpr std::string_view token = "SeCrEt0123456789abcdefXYZ@example.com,shop.dev";

// Reads the whole file into a string, for substring checks.
std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Members are built in declaration order: the home first, then the daemon on its path, then the
// desktop connection, so reordering them would use an unbuilt member.
class Keys : public ::testing::Test {
protected:
    TempHome home;
    Harness daemon{home.path()};
    ConnectionId desktop = daemon.connect();

    // Adds a key and returns the result object, which describes the key without its token.
    object add(std::string_view name, std::string_view secret) {
        return daemon.result(desktop, "rulvo_key_add", params({object{{"name", name}, {"token", secret}}})).as_object();
    }
};

TEST_F(Keys, VerifyFollowsTheDocumentedTokenPatterns) {
    auto check = daemon.result(desktop, "rulvo_key_verify", params({token})).as_object();
    // The account name comes from the token's first eight characters, "SeCrEt01".
    EXPECT_EQ(check["account_name"], "Account SeCrEt01");
    // Two zones, one for each of example.com and shop.dev after the '@'.
    EXPECT_EQ(check["zones"].as_array().size(), 2u);
    EXPECT_EQ(check["missing"], array{});
    EXPECT_EQ(check["present"].as_array().size(), 4u);

    // "noscope" in the text leaves both edit permissions missing, and with no '@' part the first
    // zone is example.com.
    auto limited = daemon.result(desktop, "rulvo_key_verify", params({"abc-noscope-0123456789"})).as_object();
    EXPECT_EQ(limited["missing"], (array{"tunnel_edit", "dns_edit"}));
    EXPECT_EQ(limited["zones"].as_array()[0].as_object()["name"], "example.com");

    // Too short, containing spaces, or containing "revoked" each refuse the token, the first two
    // as `usage`.
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_verify", params({"short"}))["code"], "usage");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_verify", params({"has spaces in it, twenty+"}))["code"], "usage");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_verify", params({"this-token-was-revoked-0"}))["code"],
              "token_revoked");
}

TEST_F(Keys, AddReplaceRenameRemoveWithEvents) {
    // Subscribing first is what lets the four `keys_changed` events be counted, one per add,
    // replace, rename and remove.
    daemon.result(desktop, "rulvo_subscribe_events");
    auto key = add("work", token);
    EXPECT_EQ(key["name"], "work");
    EXPECT_EQ(key["health"], "connected");
    EXPECT_FALSE(key.contains("token"));

    // Replacing with a token lacking edit permissions turns the key's health to `needs_scope`.
    EXPECT_EQ(daemon
                  .result(desktop, "rulvo_key_replace",
                          params({object{{"name", "work"}, {"token", "noscope-0123456789abcdef"}}}))
                  .as_object()["health"],
              "needs_scope");
    EXPECT_EQ(daemon.result(desktop, "rulvo_key_rename", params({object{{"from", "work"}, {"to", "home"}}}))
                  .as_object()["name"],
              "home");
    // A successful remove returns null, and afterwards the key list is empty.
    EXPECT_TRUE(daemon.result(desktop, "rulvo_key_remove", params({"home"})).is_null());
    EXPECT_EQ(daemon.events_of(desktop, "keys_changed").size(), 4u);
    EXPECT_EQ(daemon.result(desktop, "rulvo_keys"), array{});
}

TEST_F(Keys, Refusals) {
    // The second key exists so that renaming "work" to "other" collides.
    add("work", token);
    add("other", "other0123456789abcdefgh@other.dev");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_add", params({object{{"name", "work"}, {"token", token}}}))["code"],
              "already_exists");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_add",
                             params({object{{"name", "new"}, {"token", "revoked-0123456789abcd"}}}))["code"],
              "token_revoked");
    EXPECT_EQ(
        daemon.failure(desktop, "rulvo_key_replace", params({object{{"name", "ghost"}, {"token", token}}}))["code"],
        "not_found");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_rename", params({object{{"from", "ghost"}, {"to", "x"}}}))["code"],
              "not_found");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_rename", params({object{{"from", "work"}, {"to", "other"}}}))["code"],
              "already_exists");
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_remove", params({"ghost"}))["code"], "not_found");
}

// The site's zone shop.dev comes from this token, which ties the site to the key.
TEST_F(Keys, AKeyInUseCannotGoAndARenameMovesItsSites) {
    add("work", token);
    daemon.install_cloudflared(desktop);
    daemon.result(desktop, "rulvo_site_create",
                  params({object{{"kind", "domain"}, {"name", "app.shop.dev"}, {"target", "80"}}}));

    // Removal is refused while a site uses the key, and the failure names the key holding it.
    auto conflict = daemon.failure(desktop, "rulvo_key_remove", params({"work"}));
    EXPECT_EQ(conflict["code"], "conflict");
    EXPECT_EQ(conflict["account"], "work");

    daemon.result(desktop, "rulvo_key_rename", params({object{{"from", "work"}, {"to", "team"}}}));
    // Renaming moves the site's key reference along with it.
    EXPECT_EQ(daemon.result(desktop, "rulvo_site", params({"app.shop.dev"})).as_object()["key"], "team");
}

// The first two tokens share the prefix "SeCrEt01" and so the same account; they form one group
// under the key added first, and the third token forms the second group.
TEST_F(Keys, DomainsGroupZonesByAccountThroughTheFirstKey) {
    add("first", token);
    add("second", "SeCrEt01-another-token-text@example.com");
    add("third", "third0123456789abcdefgh@third.dev");
    auto groups = daemon.result(desktop, "rulvo_domains").as_array();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].as_object()["key"], "first");
    EXPECT_EQ(groups[0].as_object()["zones"].as_array().size(), 2u);
    EXPECT_EQ(groups[1].as_object()["key"], "third");
}

TEST_F(Keys, ATestCanMakeATokenOpenSeveralAccounts) {
    const std::string many = "many0123456789abcdefgh-noscope";
    const array accounts{
        object{{"id", "acct-a"}, {"name", "Acme"}, {"zones", array{"acme.dev", "acme.io"}}, {"tunnel_count", 2}},
        object{{"id", "acct-b"}, {"name", "Lab"}, {"zones", array{}}},
    };
    // The script for this token lists two accounts and returns null once accepted.
    EXPECT_TRUE(daemon.result(desktop, "test_token_accounts", params({many, accounts})).is_null());

    auto check = daemon.result(desktop, "rulvo_key_verify", params({many})).as_object();
    // The first scripted account becomes the token's primary account id and name.
    EXPECT_EQ(check["account_id"], "acct-a");
    EXPECT_EQ(check["account_name"], "Acme");
    EXPECT_EQ(check["missing"], (array{"tunnel_edit", "dns_edit"}));  // permissions still follow the text
    ASSERT_EQ(check["accounts"].as_array().size(), 2u);
    auto lab = check["accounts"].as_array()[1].as_object();
    EXPECT_EQ(lab["name"], "Lab");
    // The zone count is derived from the account's empty zone list.
    EXPECT_EQ(lab["zone_count"], 0);
    EXPECT_EQ(check["accounts"].as_array()[0].as_object()["tunnel_count"], 2);
    // Zones from all accounts are listed flat, acme.dev then acme.io, each tagged with its
    // account's name and id.
    auto zone = check["zones"].as_array()[1].as_object();
    EXPECT_EQ(zone["name"], "acme.io");
    EXPECT_EQ(zone["account"], "Acme");
    EXPECT_EQ(zone["account_id"], "acct-a");

    // A saved key keeps what its token opened; its zones reach the domain groups.
    EXPECT_EQ(add("many", many)["accounts"].as_array().size(), 2u);
    // One group per scripted account: Acme with its two zones, then Lab.
    auto groups = daemon.result(desktop, "rulvo_domains").as_array();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].as_object()["zones"].as_array().size(), 2u);
    EXPECT_EQ(groups[1].as_object()["account"].as_object()["name"], "Lab");

    // Other tokens are untouched, an empty list ends the script, and a bad shape is refused.
    EXPECT_EQ(daemon.result(desktop, "rulvo_key_verify", params({token})).as_object()["account_name"],
              "Account SeCrEt01");
    // An empty list ends the script, so verification falls back to the text and gives one account.
    daemon.result(desktop, "test_token_accounts", params({many, array{}}));
    EXPECT_EQ(daemon.result(desktop, "rulvo_key_verify", params({many})).as_object()["accounts"].as_array().size(), 1u);
    // Bad shapes: a second parameter that is not an array, an account without an id, a zone that
    // is not a string, and a negative tunnel count; each is refused with the JSON-RPC
    // invalid-params code.
    for (const auto& bad : {array{many, "x"}, array{many, array{object{{"name", "No id"}}}},
                            array{many, array{object{{"id", "a"}, {"name", "A"}, {"zones", array{1}}}}},
                            array{many, array{object{{"id", "a"}, {"name", "A"}, {"tunnel_count", -1}}}}})
        EXPECT_EQ(daemon.call(desktop, "test_token_accounts", bad)["error"].as_object()["code"], -32602)
            << boost::json::serialize(bad);
    // Refused tokens stay refused.
    daemon.result(desktop, "test_token_accounts", params({"short", accounts}));
    // Scripting accounts for a token that is refused on its text does not make it acceptable.
    EXPECT_EQ(daemon.failure(desktop, "rulvo_key_verify", params({"short"}))["code"], "usage");
}

// The saved state keeps only a hint of the first four characters and "..."; the secret must be
// absent from the state, the log file, the call log and the log entries.
TEST_F(Keys, TokensAreNeverWrittenOrLogged) {
    add("work", token);
    daemon.result(desktop, "rulvo_key_replace", params({object{{"name", "work"}, {"token", token}}}));
    daemon.result(desktop, "rulvo_key_verify", params({token}));
    // The secret is everything before '@'.
    const std::string secret(token.substr(0, token.find('@')));
    const auto state = file_text(home.path() / "state.json");
    EXPECT_THAT(state, ::testing::HasSubstr("\"token_hint\":\"SeCr...\""));
    EXPECT_THAT(state, ::testing::Not(::testing::HasSubstr(secret)));
    EXPECT_THAT(file_text(home.path() / "logs" / "daemon.log"), ::testing::Not(::testing::HasSubstr(secret)));
    EXPECT_THAT(boost::json::serialize(daemon.result(desktop, "test_calls")),
                ::testing::Not(::testing::HasSubstr(secret)));
    EXPECT_THAT(boost::json::serialize(daemon.result(desktop, "rulvo_logs", params({object{}}))),
                ::testing::Not(::testing::HasSubstr(secret)));
}

// The token is sent under different field names, nested in arrays and objects, and as several
// positional values; none of its first twenty characters may reach the call log.
TEST_F(Keys, ATokenInAnyShapeIsMaskedInTheCallLog) {
    const std::string secret(token);
    const std::vector<std::pair<std::string, array>> calls{
        {"rulvo_key_verify", params({object{{"token", secret}}})},
        {"rulvo_key_verify", params({array{secret}})},
        {"rulvo_key_add", params({object{{"name", "k"}, {"secret", secret}}})},
        {"rulvo_key_add", params({array{"k", array{secret}}})},
        {"rulvo_key_add", params({object{{"name", "k"}, {"token", object{{"value", secret}}}}})},
        {"rulvo_key_replace", params({object{{"request", object{{"name", "k"}, {"token", secret}}}}})},
        {"rulvo_key_replace", params({"k", secret, array{secret}})},
    };
    // `call` is used so that shapes the daemon refuses still count as calls; their results are
    // ignored.
    for (const auto& [method, sent] : calls) daemon.call(desktop, method, sent);
    const auto log = boost::json::serialize(daemon.result(desktop, "test_calls"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr(secret.substr(0, 20)))) << log;
    // Each of the seven calls is recorded once, and `test_calls` itself is not recorded, since
    // reading it twice gives the same count.
    EXPECT_EQ(daemon.result(desktop, "test_calls").as_array().size(), calls.size());
}

}  // namespace
}  // namespace rulvo_standin::testing
