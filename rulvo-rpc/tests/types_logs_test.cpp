// Log records.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Checks reading and writing of log lines, their level and log queries. LogLine and LogLevel are
// checked from text and from parsed values, while LogQuery is read only from parsed values as the
// argument of a query. levels_expected is the shared tail of every unknown level message and lists
// the four levels in declared order.
constexpr std::string_view levels_expected = "expected one of `debug`, `info`, `warn`, `error`";

// Fractional seconds are kept to the digits given, such as .123 or .000001, and absent ones stay
// absent. Message text with escapes, non-ASCII letters and a slash comes back unchanged. In the
// offset example, 11:15:42+02:00 is written as 09:15:42Z.
TEST(LogRecords, LogLineRoundTrip) {
    expect_round_trip<LogLine>(
        R"({"at":"2025-05-02T09:15:42.123Z","level":"warn","source":"daemon","message":"token=[redacted]"})");
    expect_round_trip<std::vector<LogLine>>(
        R"([{"at":"2025-05-02T09:15:42Z","level":"debug","source":"shop","message":""},)"
        R"({"at":"2025-05-02T09:15:42.000001Z","level":"error","source":"shop","message":"line\nbreak \"quoted\" é /"}])");
    // An offset is converted to UTC, unknown keys are dropped, the positional form reads like the object form.
    expect_rewrite<LogLine>(
        R"({"source":"daemon","at":"2025-05-02T11:15:42+02:00","tid":7,"message":"m","level":"info"})",
        R"({"at":"2025-05-02T09:15:42Z","level":"info","source":"daemon","message":"m"})");
    expect_rewrite<LogLine>(R"(["2025-05-02T09:15:42Z","error","shop","m"])",
                            R"({"at":"2025-05-02T09:15:42Z","level":"error","source":"shop","message":"m"})");
    expect_rewrite<LogLevel>(R"("warn")", R"("warn")");
}

// Levels match only in lower case. A date with a space in place of T fails at the string's closing
// quote, column 28, and a number in that place fails as a type error.
TEST(LogRecords, LogLineErrors) {
    expect_text_errors<std::vector<LogLine>>({
        {R"([{"at":"2025-05-02T09:15:42Z","level":"info","source":"daemon"}])",
         "missing field `message` at line 1 column 63"},
        {R"([{"at":"2025-05-02T09:15:42Z","level":"WARN","source":"s","message":"m"}])",
         "unknown variant `WARN`, " + std::string(levels_expected) + " at line 1 column 44"},
        {R"([{"at":"2025-05-02T09:15:42Z","level":"warning","source":"s","message":"m"}])",
         "unknown variant `warning`, " + std::string(levels_expected) + " at line 1 column 47"},
        {R"([{"at":"2025-05-02 09:15:42","level":"info","source":"s","message":"m"}])",
         "premature end of input at line 1 column 28"},
        {R"([{"at":1,"level":"info"}])",
         "invalid type: integer `1`, expected an RFC 3339 formatted date and time string at line 1 column 8"},
        {R"([{"at":"2025-05-02T09:15:42Z","at":"2025-05-02T09:15:42Z"}])", "duplicate field `at` at line 1 column 34"},
        {R"([["2025-05-02T09:15:42Z","info","s"]])",
         "invalid length 3, expected struct LogLine with 4 elements at line 1 column 36"},
    });
    expect_held_errors<LogLine>({
        {R"({"at":"2025-05-02T09:15:42Z","level":"info","source":"s"})", "missing field `message`"},
        {R"({"at":"2025-05-02T09:15:42Z","level":"Info","source":"s","message":"m"})",
         "unknown variant `Info`, " + std::string(levels_expected)},
    });
}

// Every field of a query is optional. An empty object, an empty array and all nulls each write as
// an empty object, while an empty contains string and a tail of 0 are kept. The positional order
// is source, level, contains, tail. A level written as an object, with the variant name as its key
// and null as its value, also reads.
TEST(LogRecords, LogQueryFromTheArgument) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{}", "{}"},
        {"[]", "{}"},
        {R"({"source":null,"level":null,"contains":null,"tail":null})", "{}"},
        // Written in declaration order whatever the argument's order.
        {R"({"tail":50,"source":"shop"})", R"({"source":"shop","tail":50})"},
        {R"(["shop",null,"GET"])", R"({"source":"shop","contains":"GET"})"},
        {R"({"level":"warn","contains":"","tail":0})", R"({"level":"warn","contains":"","tail":0})"},
        {R"(["daemon","error","x",4294967295])",
         R"({"source":"daemon","level":"error","contains":"x","tail":4294967295})"},
        {R"({"level":{"debug":null},"other":[1]})", R"({"level":"debug"})"},
    };
    for (const auto& [input, output] : cases) expect_rewrite<LogQuery>(input, output);

    // tail is an unsigned 32 bit count: 4294967295 reads, but one more or any negative is a value
    // error, and a string or a fraction is a type error. Null, strings, numbers and booleans are
    // refused as arguments.
    expect_value_errors<LogQuery>({
        {R"({"level":"WARN"})", "unknown variant `WARN`, " + std::string(levels_expected)},
        {R"({"level":"warning"})", "unknown variant `warning`, " + std::string(levels_expected)},
        {R"({"tail":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"tail":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"tail":"50"})", "invalid type: string \"50\", expected u32"},
        {R"({"tail":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {R"(["a",null,"b",1,2])", "invalid length 5, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct LogQuery"},
        {R"("shop")", "invalid type: string \"shop\", expected struct LogQuery"},
        {"7", "invalid type: integer `7`, expected struct LogQuery"},
        {"false", "invalid type: boolean `false`, expected struct LogQuery"},
    });
}

}  // namespace
