// Local certificate authority.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Checks that the local certificate authority record requires its two flags and keeps its four
// other fields optional, leaving them out of the output when they are absent or null. Ports read
// as 16 bit unsigned numbers, and the address is kept as any string, even one that is not an
// address. The positional form reads created, trusted, cert_path, http_port, https_port and lan_ip
// in that order, so [true,false,"/c",null,65535] sets https_port but not http_port.
TEST(LocalCaRecord, RoundTripAndOptionalFields) {
    expect_round_trip<LocalCa>(R"({"created":false,"trusted":false})");
    expect_round_trip<LocalCa>(
        R"({"created":true,"trusted":true,"cert_path":"/home/u/.rulvo/ca/root.pem","http_port":80,"https_port":443,"lan_ip":"192.168.1.20"})");
    expect_round_trip<LocalCa>(
        R"({"created":true,"trusted":false,"http_port":8080,"https_port":0,"lan_ip":"not an address"})");
    expect_rewrite<LocalCa>(
        R"({"lan_ip":null,"http_port":null,"trusted":true,"created":true,"cert_path":null,"https_port":null})",
        R"({"created":true,"trusted":true})");
    expect_rewrite<LocalCa>("[true,true]", R"({"created":true,"trusted":true})");
    expect_rewrite<LocalCa>(R"([true,false,"/c",null,65535])",
                            R"({"created":true,"trusted":false,"cert_path":"/c","https_port":65535})");
}

// Out of range and negative ports are value errors, while a fraction is a type error. In text, a
// seventh element is reported as trailing characters at its first character, column 32, rather
// than as a length error.
TEST(LocalCaRecord, Errors) {
    expect_text_errors<LocalCa>({
        {R"({"created":true,"cert_path":"/c","http_port":80,"https_port":443,"lan_ip":"x"})",
         "missing field `trusted` at line 1 column 78"},
        {R"({"trusted":true})", "missing field `created` at line 1 column 16"},
        {R"({"created":true,"trusted":true,"https_port":65536})",
         "invalid value: integer `65536`, expected u16 at line 1 column 49"},
        {R"({"created":true,"trusted":true,"http_port":-80})",
         "invalid value: integer `-80`, expected u16 at line 1 column 46"},
        {R"({"created":true,"trusted":true,"http_port":80.5})",
         "invalid type: floating point `80.5`, expected u16 at line 1 column 47"},
        {R"({"created":true,"trusted":true,"lan_ip":"a","lan_ip":"b"})",
         "duplicate field `lan_ip` at line 1 column 52"},
        {"[]", "invalid length 0, expected struct LocalCa with 6 elements at line 1 column 2"},
        {"[true]", "invalid length 1, expected struct LocalCa with 6 elements at line 1 column 6"},
        {R"([true,true,null,null,null,null,null])", "trailing characters at line 1 column 32"},
        {R"("ca")", "invalid type: string \"ca\", expected struct LocalCa at line 1 column 4"},
    });
    // These inputs give the same messages as in text, without a position.
    expect_held_errors<LocalCa>({
        {R"({"created":true})", "missing field `trusted`"},
        {"[true]", "invalid length 1, expected struct LocalCa with 6 elements"},
    });
}

}  // namespace
