// Site requests, target checks and listening ports.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Checks how site creation and update arguments, target checks and listening ports read and write.
// CreateSite requires kind and target, lets name be absent or null, and defaults auto_start to
// false, which it always writes. The positional order is kind, name, target, auto_start, so in
// ["local","3000"] the second element becomes the name and the target is missing at index 2.
// Arguments come from parsed values, so their errors carry no position, while TargetCheck and
// ListeningPort are also checked from text, where errors name a column.
TEST(SiteRequests, CreateSiteFromTheArgument) {
    // Only kind and target: no name, auto_start false, and the daemon gets the three keys in order.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"kind":"quick","target":"3000"})", R"({"kind":"quick","target":"3000","auto_start":false})"},
        {R"({"target":"3000","name":null,"kind":"quick","extra":1})",
         R"({"kind":"quick","target":"3000","auto_start":false})"},
        {R"({"kind":"local","name":"shop","target":"localhost:3000","auto_start":true})",
         R"({"kind":"local","name":"shop","target":"localhost:3000","auto_start":true})"},
        {R"({"kind":"domain","name":"","target":"https://127.0.0.1:8443"})",
         R"({"kind":"domain","name":"","target":"https://127.0.0.1:8443","auto_start":false})"},
        {R"(["local",null,"3000"])", R"({"kind":"local","target":"3000","auto_start":false})"},
        {R"(["local","shop","3000",true])", R"({"kind":"local","name":"shop","target":"3000","auto_start":true})"},
        {R"({"kind":{"quick":null},"target":"1"})", R"({"kind":"quick","target":"1","auto_start":false})"},
    };
    for (const auto& [input, output] : cases) expect_rewrite<CreateSite>(input, output);

    expect_value_errors<CreateSite>({
        {R"({"target":"3000"})", "missing field `kind`"},
        {R"({"name":"x"})", "missing field `kind`"},
        {R"({"kind":"local"})", "missing field `target`"},
        {R"({"kind":"tunnel","target":"1"})", "unknown variant `tunnel`, expected one of `local`, `quick`, `domain`"},
        {R"({"kind":"local","target":"1","auto_start":null})", "invalid type: null, expected a boolean"},
        {R"({"kind":"local","target":"1","name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"kind":"local","target":3000})", "invalid type: integer `3000`, expected a string"},
        // The missing name is taken as absent before the target is looked for.
        {R"(["local"])", "invalid length 2, expected struct CreateSite with 4 elements"},
        {R"(["local","3000"])", "invalid length 2, expected struct CreateSite with 4 elements"},
        {R"(["local",null,"3000",false,1])", "invalid length 5, expected fewer elements in array"},
        {R"("local")", "invalid type: string \"local\", expected struct CreateSite"},
        {"null", "invalid type: null, expected struct CreateSite"},
    });
}

// Both fields are optional and written only when set, target before auto_start, so [null,true]
// sets only auto_start.
TEST(SiteRequests, UpdateSiteFromTheArgument) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{}", "{}"},
        {"[]", "{}"},
        {R"({"target":null,"auto_start":null})", "{}"},
        {R"({"auto_start":false})", R"({"auto_start":false})"},
        {R"({"auto_start":true,"target":"8080"})", R"({"target":"8080","auto_start":true})"},
        {R"(["8080"])", R"({"target":"8080"})"},
        {R"([null,true])", R"({"auto_start":true})"},
    };
    for (const auto& [input, output] : cases) expect_rewrite<UpdateSite>(input, output);

    // A string is refused where a boolean is required, and no conversion is attempted.
    expect_value_errors<UpdateSite>({
        {R"([null,true,1])", "invalid length 3, expected fewer elements in array"},
        {R"({"auto_start":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"true", "invalid type: boolean `true`, expected struct UpdateSite"},
    });
}

// Both TargetCheck fields are required, while a listening port needs only its number. process may
// be absent, null or empty, and an empty string is kept.
TEST(SiteRequests, TargetCheckAndListeningPorts) {
    expect_round_trip<TargetCheck>(R"({"reachable":false,"message":"Nothing answers on port 3000."})");
    expect_rewrite<TargetCheck>(R"([true,"ok"])", R"({"reachable":true,"message":"ok"})");
    expect_round_trip<std::vector<ListeningPort>>(
        R"([{"port":0},{"port":3000,"process":"node"},{"port":65535,"process":""}])");
    expect_rewrite<ListeningPort>(R"({"port":80,"process":null,"pid":4})", R"({"port":80})");
    expect_rewrite<ListeningPort>(R"([8080])", R"({"port":8080})");

    // Text reading reports an extra element as trailing characters at its first character, column
    // 11 in [true,"m",1]. A comma before the closing bracket is reported as a trailing comma at
    // that bracket, unlike the fewer elements message for parsed values.
    expect_text_errors<TargetCheck>({
        {R"({"message":"m"})", "missing field `reachable` at line 1 column 15"},
        {R"({"reachable":true})", "missing field `message` at line 1 column 18"},
        {R"([true])", "invalid length 1, expected struct TargetCheck with 2 elements at line 1 column 6"},
        {R"([true,"m",1])", "trailing characters at line 1 column 11"},
        {R"([true,"m",])", "trailing comma at line 1 column 11"},
        {R"("ok")", "invalid type: string \"ok\", expected struct TargetCheck at line 1 column 4"},
    });
    // The expected count of 2 includes the optional process, and a bare number is refused as a
    // type error rather than read as a port.
    expect_text_errors<std::vector<ListeningPort>>({
        {R"([{"port":65536}])", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
        {R"([{"port":-1}])", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
        {R"([{"process":"node"}])", "missing field `port` at line 1 column 19"},
        {R"([[]])", "invalid length 0, expected struct ListeningPort with 2 elements at line 1 column 3"},
        {R"([1])", "invalid type: integer `1`, expected struct ListeningPort at line 1 column 2"},
    });
}

}  // namespace
