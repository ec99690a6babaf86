#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rulvo_rpc::json {

// An instant in UTC with nanosecond precision. `nanos` may reach up to 1,999,999,999: a value of one second or more
// marks a leap second, written as second 60.
struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
    std::uint32_t nanos = 0;

    static Timestamp from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                                unsigned second = 0, std::uint32_t nanos = 0);

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// RFC 3339 in UTC ending in "Z"; a fraction of 3, 6 or 9 digits only when the sub-second part is not zero.
void write_timestamp(std::string& out, Timestamp value);
[[nodiscard]] std::string format_timestamp(Timestamp value);

// RFC 3339 with any offset (and a few relaxed forms), converted to UTC. The failure is the date-time parser's message.
[[nodiscard]] std::expected<Timestamp, std::string> parse_timestamp(std::string_view text);

}  // namespace rulvo_rpc::json
