// API key records, and the token that only ever goes towards the daemon.

#include "types_support.hpp"

#include <fmt/format.h>

#include <sstream>

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Checks how API key records, key additions and renames read from and write to JSON, and that an
// added key's token reaches JSON output but never a display. Lists of ApiKey are checked from
// text, where errors carry a line and column, while AddKey and RenameKey are read from already
// parsed values, so their errors carry no position. health_expected is the tail that every unknown
// health message shares, listing the four accepted wire strings in declared order.
constexpr std::string_view health_expected = "expected one of `connected`, `needs_scope`, `token_revoked`, `unknown`";

// Each health value appears once, and fractional seconds such as .789 survive the round trip as
// written. In the positional form below, the offset time 06:05:06+02:00 is written back as
// 04:05:06Z.
TEST(KeyRecords, ApiKeyRoundTrip) {
    expect_round_trip<std::vector<ApiKey>>(
        R"([{"name":"work","added_at":"2025-02-03T04:05:06Z","accounts":[{"id":"a1","name":"Acme","zone_count":2,"tunnel_count":1,"missing":[]}],)"
        R"("health":"connected","missing":[]},)"
        R"({"name":"home","added_at":"2025-02-03T04:05:06.789Z","accounts":[],"health":"needs_scope","missing":["dns_edit","zone_read"]},)"
        R"({"name":"old","added_at":"2024-01-01T00:00:00Z","accounts":[],"health":"token_revoked","missing":[]},)"
        R"({"name":"?","added_at":"2024-01-01T00:00:00Z","accounts":[],"health":"unknown","missing":[]}])");
    // A nested account without `missing` reads; the key's own `missing` is required.
    expect_rewrite<ApiKey>(
        R"(["k","2025-02-03T06:05:06+02:00",[{"id":"a","name":"A","zone_count":0,"tunnel_count":0}],"connected",[]])",
        R"({"name":"k","added_at":"2025-02-03T04:05:06Z","accounts":[{"id":"a","name":"A","zone_count":0,"tunnel_count":0,"missing":[]}],"health":"connected","missing":[]})");
}

// Columns point at where reading stopped. In the first case the object's closing brace is at
// column 82, so the missing field is reported there. An unknown variant is reported at the closing
// quote of its string, column 79 for `revoked`. Variant names match case sensitively, and the
// positional form needs all five elements.
TEST(KeyRecords, ApiKeyErrors) {
    expect_text_errors<std::vector<ApiKey>>({
        {R"([{"name":"k","added_at":"2025-02-03T04:05:06Z","accounts":[],"health":"connected"}])",
         "missing field `missing` at line 1 column 82"},
        {R"([{"name":"k","added_at":"2025-02-03T04:05:06Z","accounts":[],"health":"revoked","missing":[]}])",
         "unknown variant `revoked`, " + std::string(health_expected) + " at line 1 column 79"},
        {R"([{"name":"k","added_at":"2025-02-03T04:05:06Z","accounts":[],"health":"Connected","missing":[]}])",
         "unknown variant `Connected`, " + std::string(health_expected) + " at line 1 column 81"},
        {R"([["k","2025-02-03T04:05:06Z",[],"unknown"]])",
         "invalid length 4, expected struct ApiKey with 5 elements at line 1 column 42"},
        {R"([{"added_at":"2025-02-03T04:05:06Z"}])", "missing field `name` at line 1 column 36"},
        {R"([{"name":"k","name":"k"}])", "duplicate field `name` at line 1 column 19"},
        {R"(["k"])", "invalid type: string \"k\", expected struct ApiKey at line 1 column 4"},
    });
}

// Both requests read either an object, in any key order with unknown keys dropped, or a two
// element array. They always write an object with keys in declared order, and they accept empty
// strings and a rename to the same name.
TEST(KeyRecords, AddAndRenameFromTheArgument) {
    const std::pair<std::string_view, std::string_view> add_cases[] = {
        {R"({"name":"work","token":"cf-XYZ"})", R"({"name":"work","token":"cf-XYZ"})"},
        {R"({"token":"t","extra":"x","name":"n"})", R"({"name":"n","token":"t"})"},
        {R"({"name":"","token":""})", R"({"name":"","token":""})"},
        {R"(["work","cf-XYZ"])", R"({"name":"work","token":"cf-XYZ"})"},
    };
    for (const auto& [input, output] : add_cases) expect_rewrite<AddKey>(input, output);
    expect_rewrite<RenameKey>(R"({"to":"b","from":"a","why":1})", R"({"from":"a","to":"b"})");
    expect_rewrite<RenameKey>(R"(["same","same"])", R"({"from":"same","to":"same"})");

    // An array that is too short names the expected count, while one that is too long is rejected
    // for its extra elements without naming a count.
    expect_value_errors<AddKey>({
        {R"({"name":"work"})", "missing field `token`"},
        {R"({"token":"t"})", "missing field `name`"},
        {R"({"name":"work","token":5})", "invalid type: integer `5`, expected a string"},
        {R"(["work"])", "invalid length 1, expected struct AddKey with 2 elements"},
        {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
        {R"("work")", "invalid type: string \"work\", expected struct AddKey"},
    });
    // A null where a string is required is a type error, not an absent field.
    expect_value_errors<RenameKey>({
        {R"({"from":"a"})", "missing field `to`"},
        {"[]", "invalid length 0, expected struct RenameKey with 2 elements"},
        {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
        {R"({"from":null,"to":"b"})", "invalid type: null, expected a string"},
    });
}

// Reading the token and writing it back as JSON must keep it whole, while every formatting route
// listed below must hide it.
TEST(KeyRecords, TheTokenIsWrittenOnlyForTheDaemon) {
    constexpr std::string_view token = "cf-9f8e7d6c5b4a-secret";
    const auto key =
        json::read_value<AddKey>(boost::json::parse(R"({"name":"work","token":"cf-9f8e7d6c5b4a-secret"})"));
    ASSERT_TRUE(key);

    // The daemon request parameter carries the real token.
    EXPECT_EQ(json::to_json(*key), R"({"name":"work","token":"cf-9f8e7d6c5b4a-secret"})");
    EXPECT_EQ(key->token.reveal(), token);

    // Every display we have shows the mask: fmt (and so spdlog), streams, and test output.
    const std::string shown[] = {
        fmt::format("{}", key->token),
        fmt::format("{}", *key),
        (std::ostringstream() << key->token).str(),
        (std::ostringstream() << *key).str(),
        testing::PrintToString(key->token),
        testing::PrintToString(*key),
    };
    // Each display is checked both ways: the token text must be absent and the mask must be
    // present.
    for (const auto& text : shown) {
        EXPECT_EQ(text.find(token), std::string::npos) << text;
        EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
    }
    // The fmt form of the whole record names its fields, with the token replaced by the bare mask
    // and no quotes around it.
    EXPECT_EQ(fmt::format("{}", *key), R"(AddKey { name: "work", token: <redacted> })");

    // A token that does not read is not repeated in the error either: its text is never described.
    EXPECT_EQ(value_error<AddKey>(R"({"name":"work","token":["cf-9f8e7d6c5b4a-secret"]})"),
              "invalid type: sequence, expected a string");
}

}  // namespace
