// Diagnostics report.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tests the diagnostics report, a list of checks that each hold a status, a label and an optional
// hint. RoundTrip covers the written forms, including positional and keyed checks mixed in one
// list. Errors covers bad statuses, missing and duplicate fields and wrong types, each with its
// line and column.
TEST(DoctorReport, RoundTrip) {
    // An empty list is still written under checks.
    expect_round_trip<DoctorReport>(R"({"checks":[]})");
    // An empty hint string is kept and written, unlike a null one.
    expect_round_trip<DoctorReport>(
        R"({"checks":[{"status":"ok","label":"Daemon socket"},{"status":"warn","label":"cloudflared","hint":"rulvo cloudflared install"},)"
        R"({"status":"error","label":"Keychain","hint":""}]})");
    // A hint of null or absent is left out; the positional forms read; order is kept.
    expect_rewrite<DoctorReport>(
        R"({"checks":[["warn","b",null],["ok","a"],{"hint":null,"label":"c","status":"error"}],"x":1})",
        R"({"checks":[{"status":"warn","label":"b"},{"status":"ok","label":"a"},{"status":"error","label":"c"}]})");
    // The report has a single field, so its positional form is a one-element array holding the
    // list.
    expect_rewrite<DoctorReport>(R"([[]])", R"({"checks":[]})");
}

TEST(DoctorReport, Errors) {
    // Status names must match in case and spelling exactly. A one-element check reports expected 3
    // elements although two elements read, since only the hint may be left off.
    expect_text_errors<DoctorReport>({
        {R"({"checks":[{"status":"failed","label":"x"}]})",
         "unknown variant `failed`, expected one of `ok`, `warn`, `error` at line 1 column 29"},
        {R"({"checks":[{"status":"Warn","label":"x"}]})",
         "unknown variant `Warn`, expected one of `ok`, `warn`, `error` at line 1 column 27"},
        {R"({"checks":[{"status":"warning","label":"x"}]})",
         "unknown variant `warning`, expected one of `ok`, `warn`, `error` at line 1 column 30"},
        {R"({"checks":[{"status":"ok"}]})", "missing field `label` at line 1 column 26"},
        {R"({"checks":[{"label":"x"}]})", "missing field `status` at line 1 column 24"},
        {R"({"checks":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {"{}", "missing field `checks` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct DoctorReport with 1 element at line 1 column 2"},
        {R"({"checks":[["ok"]]})", "invalid length 1, expected struct DoctorCheck with 3 elements at line 1 column 17"},
        {R"({"checks":[],"checks":[]})", "duplicate field `checks` at line 1 column 21"},
        {R"({"checks":[{"status":"ok","label":"a","hint":"h","hint":"i"}]})",
         "duplicate field `hint` at line 1 column 55"},
        {R"("ok")", "invalid type: string \"ok\", expected struct DoctorReport at line 1 column 4"},
        {R"({"checks":["ok"]})", "invalid type: string \"ok\", expected struct DoctorCheck at line 1 column 15"},
    });
}

}  // namespace
