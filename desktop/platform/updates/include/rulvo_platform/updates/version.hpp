#pragma once
// Semantic versions (2.0.0) as the update feed and the signatures name them.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_platform::updates {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // ignored by precedence

    friend bool operator==(const Version&, const Version&) = default;
};

// A strict semantic version; leading "v" characters are dropped first.
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

// Precedence: numbers, then a release above its pre-releases, then the pre-release identifiers in order.
[[nodiscard]] std::strong_ordering precedence(const Version& a, const Version& b);

// The rule for a signed version against the announced one: equal in every part (build included) when both read as
// versions, otherwise the same bytes.
[[nodiscard]] bool same_release(std::string_view signed_version, std::string_view announced);

}  // namespace rulvo_platform::updates
