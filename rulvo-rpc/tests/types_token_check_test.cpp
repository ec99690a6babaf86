// Token check.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// A token check with every field filled, including one zone and one account that each lack a
// permission.
constexpr std::string_view full =
    R"({"account_id":"a1","account_name":"Acme","zones":[{"id":"z1","name":"example.com","account":"Acme","account_id":"a1"}],)"
    R"("present":["tunnel_edit","dns_edit"],"missing":["zone_read"],)"
    R"("accounts":[{"id":"a1","name":"Acme","zone_count":1,"tunnel_count":0,"missing":["zone_read"]}]})";

TEST(TokenCheckRecord, RoundTripAndDefault) {
    expect_round_trip<TokenCheck>(full);
    constexpr std::string_view without_accounts =
        R"({"account_id":"a1","account_name":"Acme","zones":[],"present":[],"missing":[],"accounts":[]})";
    // When accounts is absent from the input it is written back as an empty list, so the rewritten
    // form has all six keys.
    expect_round_trip<TokenCheck>(without_accounts);
    // Unknown keys such as token are dropped, and any key order is accepted.
    expect_rewrite<TokenCheck>(
        R"({"missing":[],"present":[],"zones":[],"account_name":"Acme","account_id":"a1","token":"x"})",
        without_accounts);
    // The positional form accepts five values and leaves accounts empty.
    expect_rewrite<TokenCheck>(R"(["a1","Acme",[],[],[]])", without_accounts);
}

TEST(TokenCheckRecord, Errors) {
    // The null accounts case is 93 characters up to the end of null. In the seven-value array the
    // seventh value, at column 26, lies past the six values TokenCheck takes, so it is reported as
    // trailing characters.
    expect_text_errors<TokenCheck>({
        {R"({"account_id":"a1","account_name":"Acme","zones":[],"present":[],"missing":[],"accounts":null})",
         "invalid type: null, expected a sequence at line 1 column 93"},
        {R"({"account_id":"a1","account_name":"Acme","zones":[],"missing":[]})",
         "missing field `present` at line 1 column 65"},
        {R"(["a1","Acme",[],[]])", "invalid length 4, expected struct TokenCheck with 6 elements at line 1 column 19"},
        {R"({"account_id":"a1","account_name":"Acme","zones":[{"id":"z"}],"present":[],"missing":[]})",
         "missing field `name` at line 1 column 60"},
        {R"({"present":["dns_write"]})",
         "unknown variant `dns_write`, expected one of `tunnel_edit`, `dns_edit`, `zone_read`, `account_settings_read` "
         "at line 1 column 23"},
        {R"({"zones":[],"zones":[]})", "duplicate field `zones` at line 1 column 19"},
        {R"(["a1","Acme",[],[],[],[],7])", "trailing characters at line 1 column 26"},
    });
}

}  // namespace
