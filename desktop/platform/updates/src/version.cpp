/*
 * Parses semantic version text into a Version and orders versions by semantic-version precedence.
 * parse_version works through the text from the right: build metadata after the first '+', then
 * pre-release identifiers after the first '-' of what remains, then exactly three dot-separated
 * numeric fields. Every rejection gives the same message, which quotes the whole input. precedence
 * compares the numeric fields and then the pre-release identifiers, and never looks at build
 * metadata. same_release compares parsed values when both texts parse and falls back to exact text
 * equality otherwise.
 */
#include "rulvo_platform/updates/version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace rulvo_platform::updates {
namespace {

// Empty text is not all digits, so an empty field or identifier never counts as numeric.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Parses one core field. It must be digits only with no leading zero ("0" passes, "01" fails), and
// the value must fit in 64 bits; from_chars reports a larger value as an error, which fails too.
std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view whole) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::unexpected(fmt::format("`{}` is not a semantic version", whole));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{}) return std::unexpected(fmt::format("`{}` is not a semantic version", whole));
    return value;
}

// Keeps empty pieces: "a..b" gives ["a", "", "b"] and "" gives [""], so callers see empty
// identifiers and reject them instead of skipping them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
    // The input is kept before any 'v' is stripped so that every error quotes it as given. Every
    // leading 'v' is stripped, not just one.
    const std::string_view whole = text;
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    Version version;
    // '+' is searched first, so a '-' inside build metadata does not start a pre-release:
    // "1.0.0+build-5" has build "build-5" and no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        for (auto part : split(version.build, '.'))
            if (!identifier_chars(part)) return std::unexpected(fmt::format("`{}` is not a semantic version", whole));
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // Numeric pre-release identifiers may not have leading zeros: "rc.01" fails, while
            // "rc.0" and "0a" pass.
            if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0'))
                return std::unexpected(fmt::format("`{}` is not a semantic version", whole));
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::unexpected(fmt::format("`{}` is not a semantic version", whole));
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = number(core[i], whole);
        if (!n) return std::unexpected(n.error());
        *fields[i] = *n;
    }
    return version;
}

std::strong_ordering precedence(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    // A release ranks above any of its pre-releases, so 1.0.0 is greater than 1.0.0-rc.1.
    if (a.pre_release.empty()) return std::strong_ordering::greater;
    if (b.pre_release.empty()) return std::strong_ordering::less;
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        const bool xn = all_digits(x);
        const bool yn = all_digits(y);
        if (xn && yn) {
            // Compare by length first: no leading zeros, so a longer number is larger, and none overflows.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x.compare(y) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier ranks below an alphanumeric one: "1" is less than "alpha".
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha is less
    // than 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

bool same_release(std::string_view signed_version, std::string_view announced) {
    auto a = parse_version(signed_version);
    auto b = parse_version(announced);
    if (a && b) return *a == *b;
    return signed_version == announced;
}

}  // namespace rulvo_platform::updates
