// Cloudflare accounts, zones and permissions.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tests how the Cloudflare account, account reference, zone and domain group records are read from
// JSON and written back. Each record reads from a keyed object, with keys in any order, and from a
// positional array whose elements follow the declared field order. Every expected output is a
// keyed object in that order. Errors are checked on the text road, whose messages end with a line
// and column, and on the value and held roads, whose messages carry no position and word some
// failures differently.
constexpr std::string_view permissions_expected =
    "expected one of `tunnel_edit`, `dns_edit`, `zone_read`, `account_settings_read`";

// Each text is given already in written form, so key order, a zero tunnel_count and a missing list
// naming all four permissions must survive unchanged.
TEST(CloudflareRecords, RoundTrip) {
    expect_round_trip<CloudflareAccount>(
        R"({"id":"a1","name":"Acme","zone_count":3,"tunnel_count":0,"missing":["tunnel_edit","dns_edit","zone_read","account_settings_read"]})");
    expect_round_trip<CloudflareAccountRef>(R"({"id":"a1","name":"Acme"})");
    expect_round_trip<Zone>(R"({"id":"z1","name":"example.com","account":"Acme","account_id":"a1"})");
    // A group nests an account reference and full zone records; a group with no zones still writes
    // its empty zones array.
    expect_round_trip<std::vector<DomainGroup>>(
        R"([{"account":{"id":"a1","name":"Acme"},"key":"work","zones":[{"id":"z1","name":"example.com","account":"Acme","account_id":"a1"}]},)"
        R"({"account":{"id":"a2","name":"B"},"key":"home","zones":[]}])");
    // An empty list of groups reads and writes as an empty array as well.
    expect_round_trip<std::vector<DomainGroup>>("[]");
}

TEST(CloudflareRecords, DefaultsFillAbsentFieldsAndAreWritten) {
    // `missing` of an account and `account_id` of a zone take their defaults and are always written, also after the
    // positional form; keys that name no field are skipped and not written again.
    constexpr std::string_view account_without_missing =
        R"({"id":"a1","name":"Acme","zone_count":3,"tunnel_count":1,"missing":[]})";
    expect_rewrite<CloudflareAccount>(R"({"id":"a1","name":"Acme","zone_count":3,"tunnel_count":1})",
                                      account_without_missing);
    // Four elements suffice for this five-field record because missing, the fifth, has a default;
    // the three-element array in TextErrors fails.
    expect_rewrite<CloudflareAccount>(R"(["a1","Acme",3,1])", account_without_missing);
    // In positional form a permission may be a one-key object with a null value; it reads as that
    // permission and is written as a plain string.
    expect_rewrite<CloudflareAccount>(
        R"(["a1","Acme",3,1,[{"zone_read":null}]])",
        R"({"id":"a1","name":"Acme","zone_count":3,"tunnel_count":1,"missing":["zone_read"]})");
    // Unknown keys may hold nested values and may sit anywhere among the known ones.
    expect_rewrite<CloudflareAccount>(
        R"({"tunnel_count":1,"extra":{"x":[1,2]},"zone_count":3,"name":"Acme","id":"a1"})", account_without_missing);

    constexpr std::string_view zone_without_id = R"({"id":"z1","name":"example.com","account":"Acme","account_id":""})";
    expect_rewrite<Zone>(R"({"name":"example.com","id":"z1","account":"Acme"})", zone_without_id);
    // Three elements suffice for a zone because only account_id, the fourth, has a default.
    expect_rewrite<Zone>(R"(["z1","example.com","Acme"])", zone_without_id);
    expect_rewrite<Zone>(R"(["z1","example.com","Acme","a1"])",
                         R"({"id":"z1","name":"example.com","account":"Acme","account_id":"a1"})");

    expect_rewrite<CloudflareAccountRef>(R"(["a1","Acme"])", R"({"id":"a1","name":"Acme"})");
    // Positional forms nest: the group's first element is itself the positional account reference.
    expect_rewrite<DomainGroup>(R"([["a1","Acme"],"work",[]])",
                                R"({"account":{"id":"a1","name":"Acme"},"key":"work","zones":[]})");
}

// A missing field is reported at the closing brace: the first account text is 40 characters long,
// hence column 40.
TEST(CloudflareRecords, TextErrors) {
    // Permission names match exactly, so upper case or a hyphen fails. A duplicate key fails at
    // the closing quote of the repeated key, which is column 14 in the id case. A sixth positional
    // element fails where it starts, at column 21. 4294967296, one past the u32 maximum, and -1
    // are both refused.
    expect_text_errors<CloudflareAccount>({
        {R"({"id":"a1","name":"Acme","zone_count":3})", "missing field `tunnel_count` at line 1 column 40"},
        {R"({"name":"Acme","zone_count":3,"tunnel_count":1})", "missing field `id` at line 1 column 47"},
        {R"({"id":"a1","name":"Acme","zone_count":3,"tunnel_count":1,"missing":null})",
         "invalid type: null, expected a sequence at line 1 column 71"},
        {R"({"id":"a","name":"b","zone_count":4294967296,"tunnel_count":1})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 44"},
        {R"({"id":"a","name":"b","zone_count":-1,"tunnel_count":1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 36"},
        {R"({"id":"a","name":"b","zone_count":1,"tunnel_count":1,"missing":["DNS_EDIT"]})",
         "unknown variant `DNS_EDIT`, " + std::string(permissions_expected) + " at line 1 column 74"},
        {R"({"id":"a","name":"b","zone_count":1,"tunnel_count":1,"missing":["dns-edit"]})",
         "unknown variant `dns-edit`, " + std::string(permissions_expected) + " at line 1 column 74"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"(["a1","Acme",3])",
         "invalid length 3, expected struct CloudflareAccount with 5 elements at line 1 column 15"},
        {R"(["a1","Acme",3,1,[],5])", "trailing characters at line 1 column 21"},
        {"5", "invalid type: integer `5`, expected struct CloudflareAccount at line 1 column 1"},
    });
    // A zone without account fails even though account_id is optional, and two elements are too
    // few.
    expect_text_errors<Zone>({
        {R"({"id":"z","name":"n"})", "missing field `account` at line 1 column 21"},
        {R"(["z","n"])", "invalid length 2, expected struct Zone with 4 elements at line 1 column 9"},
        {R"("zone")", "invalid type: string \"zone\", expected struct Zone at line 1 column 6"},
    });
    // The reference has no defaulted field, so both elements are needed, and null is not a
    // reference.
    expect_text_errors<CloudflareAccountRef>({
        {R"(["a1"])", "invalid length 1, expected struct CloudflareAccountRef with 2 elements at line 1 column 6"},
        {"null", "invalid type: null, expected struct CloudflareAccountRef at line 1 column 4"},
    });
    // An account without a name fails the group, and the whole `rulvo_domains` answer with it.
    expect_text_errors<std::vector<DomainGroup>>({
        {R"([{"account":{"id":"a1"},"key":"k","zones":[]}])", "missing field `name` at line 1 column 23"},
        {R"([{"account":{"id":"a1","name":"A"},"zones":[]}])", "missing field `key` at line 1 column 46"},
        {R"([["a",[]]])", "invalid type: string \"a\", expected struct CloudflareAccountRef at line 1 column 5"},
        {R"([[{"id":"a","name":"b"},"k"]])",
         "invalid length 2, expected struct DomainGroup with 3 elements at line 1 column 28"},
    });
}

// These roads take the same inputs but report no position. A sixth positional element is counted
// as invalid length 6 rather than reported as trailing characters, and the held road words a long
// array as expected 2 elements in sequence.
TEST(CloudflareRecords, ValueAndHeldErrors) {
    // A fractional count such as 1.5 is refused as a u32.
    expect_value_errors<CloudflareAccount>({
        {R"({"id":"a1","name":"Acme","zone_count":3})", "missing field `tunnel_count`"},
        {R"(["a1","Acme",3])", "invalid length 3, expected struct CloudflareAccount with 5 elements"},
        {R"(["a1","Acme",3,1,[],5])", "invalid length 6, expected fewer elements in array"},
        {R"({"id":"a","name":"b","zone_count":1.5,"tunnel_count":1})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"id":"a","name":"b","zone_count":1,"tunnel_count":1,"missing":["Zone_Read"]})",
         "unknown variant `Zone_Read`, " + std::string(permissions_expected)},
    });
    // A site's account is read from a held push-event payload with the same rules.
    expect_held_errors<CloudflareAccountRef>({
        {R"({"id":"a1"})", "missing field `name`"},
        {R"({"id":"a1","name":"A","id":"b"})", "duplicate field `id`"},
        {R"(["a1","A","x"])", "invalid length 3, expected 2 elements in sequence"},
        {"[]", "invalid length 0, expected struct CloudflareAccountRef with 2 elements"},
    });
}

}  // namespace
