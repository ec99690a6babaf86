// Daemon status, settings and signup.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tests the daemon status, settings and signup records. status_text is a complete status that
// StatusRoundTrip reads and writes back and StatusErrors strips one key at a time. The Settings
// tests check that three defaulted fields fill in the same way from objects, short positional
// arrays and a record built in code. Errors are checked with positions on the text road and
// without them on the value and held roads.
constexpr std::string_view status_text =
    R"({"protocol_version":3,"version":"0.9.1","pid":4242,"started_at":"2025-06-01T07:00:00Z","socket":"/tmp/rulvo/rulvo.sock",)"
    R"("cloudflared":{"source":"managed","path":"/c","below_minimum":false},"sites_running":2,"sites_stopped":1,)"
    R"("sites_failed":0,"clients":[{"kind":"desktop"},{"kind":"cli","name":"codex"}],"online":true})";

TEST(DaemonRecords, StatusRoundTrip) {
    expect_round_trip<DaemonStatus>(status_text);
    // Edge values are kept as given: the u32 maximum, a zero pid, empty strings, an empty clients
    // list and fractional seconds in started_at.
    expect_round_trip<DaemonStatus>(
        R"({"protocol_version":4294967295,"version":"","pid":0,"started_at":"2025-06-01T07:00:00.500Z","socket":"","cloudflared":)"
        R"({"source":"missing","below_minimum":true},"sites_running":0,"sites_stopped":0,"sites_failed":4294967295,"clients":[],"online":false})");
}

TEST(DaemonRecords, StatusErrors) {
    // Any one key missing fails the whole status; the first missing in declaration order is named.
    const std::string keys[] = {"protocol_version", "version",     "pid",           "started_at",
                                "socket",           "cloudflared", "sites_running", "sites_stopped",
                                "sites_failed",     "clients",     "online"};
    // Each pass reparses the full text, so exactly one key is absent; all eleven removals must
    // fail, as the status has no defaulted field.
    for (const auto& key : keys) {
        boost::json::object object = boost::json::parse(status_text).as_object();
        object.erase(key);
        // The value road names just the removed key, with no position.
        EXPECT_EQ(value_error<DaemonStatus>(boost::json::serialize(object)), "missing field `" + key + "`");
    }
    // Partial objects fail at the first bad value before any missing-field check, so pid -1 and an
    // overflowing sites_running are reported rather than the absent keys.
    expect_text_errors<DaemonStatus>({
        {R"({"protocol_version":1,"version":"v","pid":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 44"},
        {R"({"sites_running":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"([1,"v",2])", "invalid length 3, expected struct DaemonStatus with 11 elements at line 1 column 9"},
        {R"({"clients":[{"kind":"agent"}]})",
         "unknown variant `agent`, expected one of `desktop`, `cli`, `daemon` at line 1 column 27"},
        {R"({"socket":null})", "invalid type: null, expected a string at line 1 column 14"},
    });
}

TEST(DaemonRecords, SettingsDefaultsOnEveryRoad) {
    // Only the two required fields: usage counts on, automatic updates off, written with four keys.
    constexpr std::string_view expected =
        R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false})";
    expect_rewrite<Settings>(R"({"notify_on_down":true,"use_system_cloudflared":false})", expected);
    // A null cloudflared_path reads as absent and is not written.
    expect_rewrite<Settings>(R"({"use_system_cloudflared":false,"cloudflared_path":null,"notify_on_down":true})",
                             expected);
    // Two positional elements suffice; the other three fields take their defaults.
    expect_rewrite<Settings>(R"([true,false])", expected);
    expect_rewrite<Settings>(R"([true,false,null])", expected);
    // With all five elements the path is written in its declared place, between
    // use_system_cloudflared and usage_counts.
    expect_rewrite<Settings>(
        R"([false,true,"/usr/local/bin/cloudflared",false,true])",
        R"({"notify_on_down":false,"use_system_cloudflared":true,"cloudflared_path":"/usr/local/bin/cloudflared","usage_counts":false,"auto_install_updates":true})");
    // An empty path string is kept, unlike null.
    expect_round_trip<Settings>(
        R"({"notify_on_down":false,"use_system_cloudflared":false,"cloudflared_path":"","usage_counts":false,"auto_install_updates":true})");
    // A record built in code starts from the same defaults.
    EXPECT_EQ(
        json::to_json(Settings{}),
        R"({"notify_on_down":false,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false})");
}

TEST(DaemonRecords, SettingsErrors) {
    // Without notify_on_down, that field is named even when later fields are present. Defaulted
    // fields still refuse null and wrong types, and the path field words its type as path string.
    expect_value_errors<Settings>({
        {R"({"use_system_cloudflared":true})", "missing field `notify_on_down`"},
        {R"({"auto_install_updates":true})", "missing field `notify_on_down`"},
        {R"({"notify_on_down":true})", "missing field `use_system_cloudflared`"},
        {R"({"notify_on_down":true,"use_system_cloudflared":true,"usage_counts":null})",
         "invalid type: null, expected a boolean"},
        {R"({"notify_on_down":true,"use_system_cloudflared":true,"auto_install_updates":"no"})",
         "invalid type: string \"no\", expected a boolean"},
        {R"({"notify_on_down":true,"use_system_cloudflared":true,"cloudflared_path":7})",
         "invalid type: integer `7`, expected path string"},
        {R"([true])", "invalid length 1, expected struct Settings with 5 elements"},
        {R"([true,true,null,true,true,1])", "invalid length 6, expected fewer elements in array"},
        {R"("on")", "invalid type: string \"on\", expected struct Settings"},
    });
    // The text road reports the sixth element as trailing characters at column 27, where the value
    // road counts invalid length 6.
    expect_text_errors<Settings>({
        {R"({"notify_on_down":true,"use_system_cloudflared":true,"usage_counts":null})",
         "invalid type: null, expected a boolean at line 1 column 72"},
        {R"([true,true,null,true,true,1])", "trailing characters at line 1 column 27"},
    });
    expect_held_errors<Settings>({
        {R"({"notify_on_down":true})", "missing field `use_system_cloudflared`"},
    });
}

TEST(DaemonRecords, SignupRequest) {
    // Escaped quotes in consent_text are written back escaped.
    expect_round_trip<SignupRequest>(
        R"({"name":"Ada","email":"ada@example.com","consent_text":"Yes, send me \"product\" updates."})");
    // Empty strings are valid for all three fields, and the unknown key x is dropped.
    expect_rewrite<SignupRequest>(R"({"consent_text":"","email":"","name":"","x":1})",
                                  R"({"name":"","email":"","consent_text":""})");
    expect_rewrite<SignupRequest>(R"(["a","b","c"])", R"({"name":"a","email":"b","consent_text":"c"})");
    // All three fields are required; a nested array in the name slot fails as a sequence.
    expect_value_errors<SignupRequest>({
        {R"({"name":"Ada","email":"a@b"})", "missing field `consent_text`"},
        {R"({"email":"a@b","consent_text":"c"})", "missing field `name`"},
        {R"({"name":"Ada","email":null,"consent_text":"c"})", "invalid type: null, expected a string"},
        {R"(["a","b"])", "invalid length 2, expected struct SignupRequest with 3 elements"},
        {R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
        {"[[]]", "invalid type: sequence, expected a string"},
        {"1", "invalid type: integer `1`, expected struct SignupRequest"},
    });
}

}  // namespace
