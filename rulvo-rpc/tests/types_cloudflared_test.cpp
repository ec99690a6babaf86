// Cloudflared state and download progress.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tests reading and writing of the cloudflared state record and the download progress record.
// Optional fields that are absent or null are left out when written, so the minimal written
// CloudflaredInfo has only source and below_minimum, and DownloadProgress has only downloaded.
// Both records also read from positional arrays. The progress record is checked to be written the
// same way on its own and inside a push event.
TEST(CloudflaredRecords, RoundTrip) {
    expect_round_trip<CloudflaredInfo>(R"({"source":"missing","below_minimum":false})");
    expect_round_trip<CloudflaredInfo>(
        R"({"source":"managed","path":"/home/u/.rulvo/bin/cloudflared","version":"2025.4.0","system_path":"/usr/bin/cloudflared",)"
        R"("system_version":"2024.1.5","below_minimum":false,"update_available":"2025.5.0"})");
    // Spaces inside a path are kept as written.
    expect_round_trip<CloudflaredInfo>(R"({"source":"system","path":"/opt/cf dir/cloudflared","below_minimum":true})");
    expect_round_trip<DownloadProgress>(R"({"downloaded":0})");
    expect_round_trip<DownloadProgress>(R"({"downloaded":1048576,"total":35651584})");
    // downloaded spans the full u64 range; 18446744073709551615 is its maximum.
    expect_round_trip<DownloadProgress>(R"({"downloaded":18446744073709551615,"total":1})");
}

TEST(CloudflaredRecords, OptionalFieldsAndPositionalForm) {
    // Explicit nulls for optional fields read like absent ones and vanish on writing.
    expect_rewrite<CloudflaredInfo>(
        R"({"source":"missing","path":null,"version":null,"system_path":null,"system_version":null,"below_minimum":false,"update_available":null})",
        R"({"source":"missing","below_minimum":false})");
    // A positional array may stop after below_minimum, the sixth element; update_available then
    // stays absent.
    expect_rewrite<CloudflaredInfo>(R"(["managed","/p","1",null,null,false])",
                                    R"({"source":"managed","path":"/p","version":"1","below_minimum":false})");
    expect_rewrite<CloudflaredInfo>(R"(["system",null,null,null,null,true,"2"])",
                                    R"({"source":"system","below_minimum":true,"update_available":"2"})");
    expect_rewrite<DownloadProgress>("[5]", R"({"downloaded":5})");
    // An unknown speed key and a null total are both dropped.
    expect_rewrite<DownloadProgress>(R"({"total":null,"downloaded":7,"speed":3})", R"({"downloaded":7})");
    // The record states no relation between its fields.
    expect_rewrite<DownloadProgress>("[9,3]", R"({"downloaded":9,"total":3})");
}

TEST(CloudflaredRecords, Errors) {
    // For the three-element array the expected length is 5, not 3: the four optional fields after
    // source count as filled, and below_minimum is the first required element that is absent.
    // Variant names match case exactly, and below_minimum refuses 0.
    expect_text_errors<CloudflaredInfo>({
        {R"({"source":"managed","path":"/p","version":"1","system_path":"/s","system_version":"2","update_available":"3"})",
         "missing field `below_minimum` at line 1 column 109"},
        {R"({"below_minimum":true})", "missing field `source` at line 1 column 22"},
        {R"({"source":"Managed","below_minimum":true})",
         "unknown variant `Managed`, expected one of `managed`, `system`, `missing` at line 1 column 19"},
        {R"(["managed","/p","1"])",
         "invalid length 5, expected struct CloudflaredInfo with 7 elements at line 1 column 20"},
        {"[]", "invalid length 0, expected struct CloudflaredInfo with 7 elements at line 1 column 2"},
        {R"({"source":"system","path":"/a","path":"/b","below_minimum":true})",
         "duplicate field `path` at line 1 column 37"},
        {R"({"source":"system","below_minimum":0})",
         "invalid type: integer `0`, expected a boolean at line 1 column 36"},
    });
    // One past the u64 maximum is no longer read as an integer, so the message shows it as the
    // floating point 1.8446744073709552e19.
    expect_text_errors<DownloadProgress>({
        {R"({"total":5})", "missing field `downloaded` at line 1 column 11"},
        {"[]", "invalid length 0, expected struct DownloadProgress with 2 elements at line 1 column 2"},
        {R"({"downloaded":-5})", "invalid value: integer `-5`, expected u64 at line 1 column 16"},
        {R"({"downloaded":0.5})", "invalid type: floating point `0.5`, expected u64 at line 1 column 17"},
        {R"({"downloaded":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 34"},
    });
    // The held road counts the short array the same way, giving 5.
    expect_held_errors<CloudflaredInfo>({
        {R"({"source":"managed"})", "missing field `below_minimum`"},
        {R"(["managed",null,null])", "invalid length 5, expected struct CloudflaredInfo with 7 elements"},
    });
}

TEST(CloudflaredRecords, DownloadProgressIsTheSameTextOnEveryRoad) {
    // The daemon's download_progress data and our own update-progress payload are written by the one writer.
    const DownloadProgress progress{1024, 4096};
    const auto event_text = json::to_json(Event{rulvo_rpc::types::event::DownloadProgress{progress}});
    EXPECT_EQ(event_text, R"({"type":"download_progress","data":{"downloaded":1024,"total":4096}})");
    // The progress text must appear unchanged inside the event text, so both routes share one
    // written form.
    EXPECT_NE(event_text.find(json::to_json(progress)), std::string::npos);
}

}  // namespace
