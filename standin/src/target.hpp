#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rulvo_standin {

// A site's target server, reduced to what a probe needs and the URL it is shown as.
struct Target {
    std::string scheme;  // "http" or "https"
    std::string host;
    std::uint16_t port = 0;

    // "http://127.0.0.1:3000": the form sites keep and show.
    [[nodiscard]] std::string url() const;
};

// Accepts a port ("3000"), host:port, or an http(s) URL; the failure is the sentence shown to the user.
[[nodiscard]] std::expected<Target, std::string> parse_target(std::string_view text);

// The name before ".local": one DNS label, lower-cased. The failure is the sentence shown to the user.
[[nodiscard]] std::expected<std::string, std::string> parse_local_name(std::string_view text);

// A full hostname of labels joined by dots, lower-cased.
[[nodiscard]] std::expected<std::string, std::string> parse_hostname(std::string_view text);

}  // namespace rulvo_standin
