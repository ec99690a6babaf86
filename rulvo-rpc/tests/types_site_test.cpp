// The site record.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// The message tail the reader adds after an unknown status variant. The cases below put it after
// the variant and, on the text road, before the position.
constexpr std::string_view status_expected =
    "expected one of `starting`, `running`, `stopped`, `app_not_running`, `failed`, `rate_limited`";

// A quick site that has not started: only the nine required keys, in declaration order.
constexpr std::string_view quick_site =
    R"({"id":"brave-otter","kind":"quick","urls":[],"target":"http://127.0.0.1:3000","status":"stopped","enabled":false,)"
    R"("auto_start":false,"started_by":{"kind":"desktop"},"requests":0})";

// A domain site with every field present.
constexpr std::string_view domain_site =
    R"({"id":"app.example.com","kind":"domain","address":"app.example.com","urls":["https://app.example.com"],)"
    R"("target":"localhost:8080","status":"rate_limited","enabled":true,"auto_start":true,)"
    R"("account":{"id":"a1","name":"Acme"},"key":"work","started_at":"2025-03-01T08:30:00.250Z",)"
    R"("problem":{"code":"rate_limited","message":"Cloudflare asked us to slow down","retry_at":"2025-03-01T08:35:00Z"},)"
    R"("started_by":{"kind":"cli","name":"claude"},"requests":18446744073709551615})";

// Each round trip reads the text on the text, value and held roads and needs the written form to
// match byte for byte, so key order and the dropping of absent optionals are fixed by these
// strings.
TEST(SiteRecord, RoundTrip) {
    expect_round_trip<Site>(quick_site);
    // The domain site puts the largest u64 in requests, so the count must come back without being
    // narrowed or turned into a float.
    expect_round_trip<Site>(domain_site);
    // This site's requests is one past the 32-bit maximum, and it has started_at but no account,
    // key or problem.
    expect_round_trip<Site>(
        R"({"id":"shop","kind":"local","address":"shop.local","urls":["https://shop.local","http://shop.local"],)"
        R"("target":"3000","status":"app_not_running","enabled":true,"auto_start":false,"started_at":"2025-01-01T00:00:00Z",)"
        R"("started_by":{"kind":"daemon"},"requests":4294967296})");
    // An empty list must come back as [] instead of failing.
    expect_round_trip<std::vector<Site>>("[]");
    expect_round_trip<std::vector<Site>>("[" + std::string(quick_site) + "," + std::string(domain_site) + "]");
    // Each of the six statuses named in status_expected, written as a bare JSON string, must come
    // back unchanged.
    for (std::string_view status : {"starting", "running", "stopped", "app_not_running", "failed", "rate_limited"}) {
        const std::string text = "\"" + std::string(status) + "\"";
        expect_round_trip<SiteStatus>(text);
    }
    // A problem without retry_at round-trips with just two keys.
    expect_round_trip<TunnelProblem>(R"({"code":"origin_unreachable","message":"nothing on 3000"})");
}

// Each rewrite shows input the reader accepts and the one form the writer produces for it.
TEST(SiteRecord, ReadsWhatTheDaemonMaySendAndWritesOurForm) {
    // Null optionals read as empty and are not written back; unknown keys are dropped.
    expect_rewrite<Site>(
        R"({"id":"brave-otter","kind":"quick","address":null,"urls":[],"target":"http://127.0.0.1:3000","status":"stopped",)"
        R"("enabled":false,"auto_start":false,"account":null,"key":null,"started_at":null,"problem":null,)"
        R"("started_by":{"kind":"desktop","name":null},"requests":0,"future_field":{"a":[true]}})",
        quick_site);
    // A retry time with an offset is written in UTC; a problem without one has two keys.
    expect_rewrite<TunnelProblem>(
        R"({"code":"rate_limited","message":"slow down","retry_at":"2025-03-01T10:35:00+02:00"})",
        R"({"code":"rate_limited","message":"slow down","retry_at":"2025-03-01T08:35:00Z"})");
    // Input key order does not matter: the writer puts code first and drops the null retry_at.
    expect_rewrite<TunnelProblem>(R"({"message":"m","retry_at":null,"code":"network"})",
                                  R"({"code":"network","message":"m"})");
    // The positional form of 14 values in field order.
    expect_rewrite<Site>(
        R"(["brave-otter","quick",null,[],"http://127.0.0.1:3000","stopped",false,false,null,null,null,null,["desktop"],0])",
        quick_site);
    // The enumeration's one-key object form.
    expect_rewrite<SiteStatus>(R"({"running":null})", R"("running")");
    // Whitespace around the value is accepted.
    expect_rewrite<SiteKind>(R"( {"domain":null} )", R"("domain")");
}

// Each text error ends with the line and column of the last character read. The Running status
// case is 66 characters up to its closing quote, and paused, one letter shorter, gives 65. Missing
// fields point at the closing brace, which is why those cases use the text's size as the column.
TEST(SiteRecord, TextErrors) {
    const std::string without_started_by =
        R"({"id":"s","kind":"local","urls":[],"target":"t","status":"running","enabled":true,"auto_start":true,"requests":1})";
    const std::string without_requests =
        R"({"id":"s","kind":"local","urls":[],"target":"t","status":"running","enabled":true,"auto_start":true,"started_by":{"kind":"cli"}})";
    // When both are absent, only started_by, the earlier in field order, is named.
    const std::string without_both =
        R"({"id":"s","kind":"local","urls":[],"target":"t","status":"running","enabled":true,"auto_start":true})";
    // Thirteen positional values, one short of the fourteen a Site needs; the error points at the
    // closing bracket.
    const std::string thirteen = R"(["s","local",null,[],"t","running",true,true,null,null,null,null,["cli"]])";
    // A repeated key is refused even when its second value is null, and the column, 25, is the end
    // of the repeated key. A negative requests stops at column 23, its last digit.
    expect_text_errors<Site>({
        {without_started_by,
         "missing field `started_by` at line 1 column " + std::to_string(without_started_by.size())},
        {without_requests, "missing field `requests` at line 1 column " + std::to_string(without_requests.size())},
        {without_both, "missing field `started_by` at line 1 column " + std::to_string(without_both.size())},
        {R"({"id":"s","kind":"local","urls":[],"target":"t","status":"Running"})",
         "unknown variant `Running`, " + std::string(status_expected) + " at line 1 column 66"},
        {R"({"id":"s","kind":"local","urls":[],"target":"t","status":"paused"})",
         "unknown variant `paused`, " + std::string(status_expected) + " at line 1 column 65"},
        {R"({"kind":"Local"})",
         "unknown variant `Local`, expected one of `local`, `quick`, `domain` at line 1 column 15"},
        {R"({"id":"s","problem":{"code":"teapot","message":"m"}})",
         "unknown variant `teapot`, expected one of `usage`, `not_found`, `already_exists`, `daemon_down`, "
         "`token_revoked`, "
         "`missing_permission`, `no_account`, `conflict`, `cloudflared_missing`, `cloudflared`, `rate_limited`, "
         "`origin_unreachable`, `network`, `cloudflare_api`, `internal` at line 1 column 36"},
        {R"({"id":"s","problem":{"code":"network"}})", "missing field `message` at line 1 column 38"},
        {R"({"id":"s","requests":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 23"},
        {R"({"id":"s","started_at":"2025-13-01T00:00:00Z"})", "input is out of range at line 1 column 45"},
        {R"({"id":"s","key":"a","key":null})", "duplicate field `key` at line 1 column 25"},
        {thirteen, "invalid length 13, expected struct Site with 14 elements at line 1 column " +
                       std::to_string(thirteen.size())},
        {R"(["s","local"])", "invalid length 3, expected struct Site with 14 elements at line 1 column 13"},
        {"true", "invalid type: boolean `true`, expected struct Site at line 1 column 4"},
    });
    // The positional TunnelProblem needs three values, so a one-element array fails at its closing
    // bracket. In the list case below one bad site fails the whole vector, at column quick_site's
    // size plus 12: the opening bracket, the comma and the ten-character second object.
    expect_text_errors<TunnelProblem>({
        {R"(["network"])", "invalid length 1, expected struct TunnelProblem with 3 elements at line 1 column 11"},
        {R"({"message":"m"})", "missing field `code` at line 1 column 15"},
    });
    // One unreadable site fails the whole list answer.
    expect_text_errors<std::vector<Site>>({
        {"[" + std::string(quick_site) + R"(,{"id":"x"}])",
         "missing field `kind` at line 1 column " + std::to_string(quick_site.size() + 12)},
    });
}

// The value road reads from an already parsed boost::json value and the held road from read_held,
// and neither message carries a position.
TEST(SiteRecord, ValueAndHeldErrors) {
    // On the value road an enumeration reads from a string, or from a map with exactly one key
    // whose value is null.
    expect_value_errors<SiteKind>({
        {R"("Quick")", "unknown variant `Quick`, expected one of `local`, `quick`, `domain`"},
        {"1", "invalid type: integer `1`, expected string or map"},
        {R"({"local":null,"quick":null})", "invalid value: map, expected map with a single key"},
        {R"({"local":1})", "invalid type: integer `1`, expected unit"},
    });
    // held_error gives "<not JSON>" when the text does not parse at all, so these messages come
    // from read_held itself.
    expect_held_errors<Site>({
        {R"({"id":"s"})", "missing field `kind`"},
        {R"({"id":"s","kind":"local","urls":[],"target":"t","status":"gone"})",
         "unknown variant `gone`, " + std::string(status_expected)},
        {R"({"id":"s","kind":"local","urls":{},"target":"t"})", "invalid type: map, expected a sequence"},
    });
}

// Builds the quick site by hand. Every field left unset must default to what quick_site spells
// out, so the output matches it exactly.
TEST(SiteRecord, WritesOptionalFieldsOnlyWhenPresent) {
    Site site;
    site.id = "brave-otter";
    site.kind = SiteKind::Quick;
    site.target = "http://127.0.0.1:3000";
    site.status = SiteStatus::Stopped;
    // A ClientInfo with no name writes only its kind.
    site.started_by = ClientInfo{ClientKind::Desktop, std::nullopt};
    EXPECT_EQ(json::to_json(site), quick_site);
    // Whether the key is set, not what it holds, decides if it is written: it appears between
    // auto_start and started_by.
    site.key = "";
    EXPECT_NE(json::to_json(site).find(R"("auto_start":false,"key":"","started_by")"), std::string::npos);
}

}  // namespace
