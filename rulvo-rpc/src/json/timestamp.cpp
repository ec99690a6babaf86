/*
 * Converts between a UTC Timestamp (seconds plus nanoseconds) and date-time text. Writing splits
 * the seconds into days and time of day with floor division, turns the days into a Gregorian date
 * with civil_from_days, and prints the shortest fraction that loses nothing. Parsing runs a
 * Scanner over the text in one pass, collecting date, time, fraction and offset, and reports
 * syntax errors as they are met. Range checks wait until the whole text is read; then
 * days_from_civil rebuilds the seconds and the offset is subtracted. A nanos value of one billion
 * or more stands for a leap second in both directions.
 */
#include "rulvo_rpc/json/timestamp.hpp"

#include <fmt/format.h>

#include <cctype>

namespace rulvo_rpc::json {

namespace {

// Error texts are views of string literals, so the Scanner can return them and they outlive the
// parse; fail copies them into a std::string.
constexpr std::string_view out_of_range = "input is out of range";
constexpr std::string_view invalid = "input contains invalid characters";
constexpr std::string_view too_short = "premature end of input";
constexpr std::string_view too_long = "trailing input";

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // The year is March-based: January and February count as months 13 and 14 of the year before,
    // so the leap day falls at the end. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Floor division for negative years keeps yoe in 0..399 whatever the sign of y.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? static_cast<unsigned>(-3) : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of days_from_civil, with doy counted from March 1, which is why the year is bumped for
// months 1 and 2 at the end. Traced for -1: doe 135079, yoe 369, doy 305, mp 9, giving 1969-12-31.
constexpr Civil civil_from_days(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

constexpr bool is_leap(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must already be in 1..12, because it indexes the table; parse_timestamp checks the month
// before calling this.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// The parser keeps the failure kind of the first problem, like a date-time parser that reports one kind.
class Scanner {
public:
    explicit Scanner(std::string_view s) : m_s(s) {}

    [[nodiscard]] bool empty() const { return m_i >= m_s.size(); }
    [[nodiscard]] char peek() const { return m_s[m_i]; }
    void skip_spaces() {
        while (!empty() && std::isspace(static_cast<unsigned char>(peek()))) ++m_i;
    }
    [[nodiscard]] std::string_view rest() const { return m_s.substr(m_i); }
    void advance(std::size_t n) { m_i += n; }

    // 1 to `width` digits.
    std::expected<std::int64_t, std::string_view> number(std::size_t width) {
        // No spaces are skipped here. Reading stops after width digits even if more follow, so
        // "20245-01-01" reads the year 2024 and then fails as invalid on the 5 where a '-' is
        // expected.
        if (empty()) return std::unexpected(too_short);
        std::int64_t value = 0;
        std::size_t n = 0;
        while (!empty() && n < width && std::isdigit(static_cast<unsigned char>(peek()))) {
            if (value > 1'000'000'000'000LL) return std::unexpected(out_of_range);
            value = value * 10 + (peek() - '0');
            ++m_i;
            ++n;
        }
        // A non-digit at the cursor is invalid, while no input at all was already reported as
        // too_short above.
        if (n == 0) return std::unexpected(invalid);
        return value;
    }

    std::expected<void, std::string_view> literal(char c) {
        skip_spaces();
        if (empty()) return std::unexpected(too_short);
        if (peek() != c) return std::unexpected(invalid);
        ++m_i;
        return {};
    }

private:
    // The text is viewed, not copied, so it must outlive the Scanner. m_i only moves forward, and
    // peek must not be called when empty.
    std::string_view m_s;
    std::size_t m_i = 0;
};

}  // namespace

// Gives seconds since 1970-01-01T00:00:00 for the given civil time, with no range checks. The
// unsigned time-of-day terms widen to int64 when they are added to days * 86400.
Timestamp Timestamp::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                unsigned second, std::uint32_t nanos) {
    const std::int64_t days = days_from_civil(year, month, day);
    return Timestamp{days * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

void write_timestamp(std::string& out, Timestamp value) {
    // Floor division: seconds -1 gives days 0 and rem -1, which become days -1 and rem 86399,
    // written as 1969-12-31T23:59:59Z.
    std::int64_t days = value.seconds / 86400;
    std::int64_t rem = value.seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    const Civil date = civil_from_days(days);
    auto second = static_cast<unsigned>(rem % 60);
    std::uint32_t nanos = value.nanos;
    // This is how parse_timestamp stores second 60; the extra billion is taken off again before
    // the fraction is printed.
    if (nanos >= 1'000'000'000) {
        // A leap second is written as second 60.
        second += 1;
        nanos -= 1'000'000'000;
    }
    // Years outside 0..9999 get an explicit sign and at least four digits: -1 prints as -0001 and
    // 10000 as +10000.
    if (date.year >= 0 && date.year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", date.year);
    } else {
        fmt::format_to(std::back_inserter(out), "{:+05}", date.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, rem / 3600,
                   (rem / 60) % 60, second);
    // Uses the shortest of 3, 6 or 9 digits that keeps every digit: 500000000 prints .500, 2000
    // prints .000002, 1500 prints .000001500, and zero prints no fraction.
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
        } else {
            fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
        }
    }
    out.push_back('Z');
}

std::string format_timestamp(Timestamp value) {
    std::string out;
    write_timestamp(out, value);
    return out;
}

// Accepts spaces around most fields, T, t or a space between date and time, a fraction of any
// length, and Z, UTC or a numeric offset; the result is in UTC.
std::expected<Timestamp, std::string> parse_timestamp(std::string_view text) {
    Scanner s(text);
    const auto fail = [](std::string_view why) { return std::unexpected(std::string(why)); };

    // Date: a year of up to four digits (or a signed one of any length), month and day.
    std::int64_t year = 0;
    s.skip_spaces();
    // A signed year takes up to 12 digits; the range check after parsing keeps it within
    // -262143..262142.
    if (!s.empty() && (s.peek() == '+' || s.peek() == '-')) {
        const bool negative = s.peek() == '-';
        s.advance(1);
        auto y = s.number(12);
        if (!y) return fail(y.error());
        year = negative ? -*y : *y;
    } else {
        auto y = s.number(4);
        if (!y) return fail(y.error());
        year = *y;
    }
    std::int64_t parts[5] = {};
    const char separators[] = {'-', '-'};
    // Each separator may have spaces on both sides: literal skips those before it and skip_spaces
    // those after.
    for (int i = 0; i < 2; ++i) {
        if (auto r = s.literal(separators[i]); !r) return fail(r.error());
        s.skip_spaces();
        auto n = s.number(2);
        if (!n) return fail(n.error());
        parts[i] = *n;
    }
    // No spaces are skipped before the date/time separator, but a single space is itself accepted
    // as that separator.
    if (s.empty()) return fail(too_short);
    if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') return fail(invalid);
    s.advance(1);
    for (int i = 2; i < 5; ++i) {
        if (i > 2) {
            if (auto r = s.literal(':'); !r) return fail(r.error());
        }
        s.skip_spaces();
        auto n = s.number(2);
        if (!n) return fail(n.error());
        parts[i] = *n;
    }
    std::uint32_t nanos = 0;
    if (!s.empty() && s.peek() == '.') {
        s.advance(1);
        if (s.empty()) return fail(too_short);
        if (!std::isdigit(static_cast<unsigned char>(s.peek()))) return fail(invalid);
        // Each digit is worth a tenth of the one before, so ".25" gives 250000000. After nine
        // digits scale reaches 0, so further digits are consumed but add nothing.
        std::uint32_t scale = 100'000'000;
        while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.peek()))) {
            nanos += static_cast<std::uint32_t>(s.peek() - '0') * scale;
            scale /= 10;
            s.advance(1);
        }
    }
    s.skip_spaces();

    // Offset: Z, UTC in any case, or a signed hours-and-minutes offset with or without a colon.
    std::int64_t offset = 0;
    // UTC, in any case, is tried first on the next three characters; failing that, a single Z or
    // z, or a sign.
    if (s.rest().size() >= 3 && std::tolower(static_cast<unsigned char>(s.rest()[0])) == 'u' &&
        std::tolower(static_cast<unsigned char>(s.rest()[1])) == 't' &&
        std::tolower(static_cast<unsigned char>(s.rest()[2])) == 'c') {
        s.advance(3);
    } else {
        if (s.empty()) return fail(too_short);
        const char sign = s.peek();
        if (sign == 'Z' || sign == 'z') {
            s.advance(1);
        } else if (sign == '+' || sign == '-') {
            s.advance(1);
            const auto two_digits = [&]() -> std::expected<std::int64_t, std::string_view> {
                if (s.rest().size() < 2) return std::unexpected(too_short);
                if (!std::isdigit(static_cast<unsigned char>(s.rest()[0])) ||
                    !std::isdigit(static_cast<unsigned char>(s.rest()[1])))
                    return std::unexpected(invalid);
                const std::int64_t v = (s.rest()[0] - '0') * 10 + (s.rest()[1] - '0');
                s.advance(2);
                return v;
            };
            auto hours = two_digits();
            if (!hours) return fail(hours.error());
            // One colon or one whitespace character may sit between offset hours and minutes, so
            // +0130, +01:30 and +01 30 all give 5400 seconds.
            if (!s.empty() && (s.peek() == ':' || std::isspace(static_cast<unsigned char>(s.peek())))) s.advance(1);
            auto minutes = two_digits();
            if (!minutes) return fail(minutes.error());
            if (*minutes > 59) return fail(out_of_range);
            offset = (*hours * 3600 + *minutes * 60) * (sign == '-' ? -1 : 1);
            // Hours are not checked on their own; only the total must stay under one day, so
            // +23:59 passes and +24:00 fails.
            if (offset <= -86400 || offset >= 86400) return fail(out_of_range);
        } else {
            return fail(invalid);
        }
    }
    s.skip_spaces();
    // Only spaces may follow the offset.
    if (!s.empty()) return fail(too_long);

    const auto month = parts[0];
    const auto day = parts[1];
    const auto hour = parts[2];
    const auto minute = parts[3];
    auto second = parts[4];
    // Range checks run only now, so a syntax error anywhere in the text is reported ahead of an
    // out-of-range field. The month must be checked before days_in_month indexes its table with
    // it.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return fail(out_of_range);
    if (year < -262143 || year > 262142) return fail(out_of_range);
    // Catches 2023-02-29 and 2024-04-31 after the coarse 1..31 test; 2024-02-29 passes because
    // 2024 is a leap year.
    if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return fail(out_of_range);
    if (second == 60) {
        // Leap second: the 59th second, stretched past its end.
        second = 59;
        nanos += 1'000'000'000;
    }
    Timestamp local = Timestamp::from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                                            static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                            static_cast<unsigned>(second), nanos);
    // The text gave local time at the offset, so subtracting the offset yields UTC: 01:00:00+01:00
    // becomes 00:00:00.
    local.seconds -= offset;
    return local;
}

}  // namespace rulvo_rpc::json
