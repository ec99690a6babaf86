#include "target.hpp"

#include "limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace rulvo_standin {
namespace {

constexpr std::string_view target_forms = "Enter a port (3000), host:port, or a URL (https://127.0.0.1:8443)";

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes no sign or space; ptr != end refuses trailing text such as "80x", and an
    // overflowing number sets ec, so "70000" and "99999999999" both fail.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value == 0 || value > 65535)
        return std::unexpected(fmt::format("\"{}\" is not a port between 1 and 65535", text));
    return static_cast<std::uint16_t>(value);
}

bool is_label(std::string_view label) {
    // One DNS label: 1 to 63 letters, digits or hyphens, neither starting nor ending with a
    // hyphen.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::ranges::all_of(label, [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

bool is_host_text(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](unsigned char c) {
        // Checks only which characters appear; the colon lets IPv6 text such as ::1 through.
        return std::isalnum(c) || c == '-' || c == '.' || c == ':';
    });
}

}  // namespace

std::string Target::url() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}", scheme, ipv6 ? "[" : "", host, ipv6 ? "]" : "", port);
}

std::expected<Target, std::string> parse_target(std::string_view text) {
    // The length limit is applied before surrounding whitespace is trimmed.
    if (characters(text) > max_target) return std::unexpected(too_long("A target", max_target));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) return std::unexpected(std::string(target_forms));

    Target target{.scheme = "http", .host = "127.0.0.1", .port = 0};
    std::string_view rest = text;
    bool has_scheme = false;
    if (auto pos = rest.find("://"); pos != std::string_view::npos) {
        target.scheme = lower(rest.substr(0, pos));
        if (target.scheme != "http" && target.scheme != "https")
            return std::unexpected(fmt::format("Unsupported scheme \"{}\": use http or https", target.scheme));
        rest.remove_prefix(pos + 3);
        has_scheme = true;
        // A path after the authority does not change where the app listens.
        if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    } else if (std::ranges::all_of(rest, [](unsigned char c) { return std::isdigit(c); })) {
        // Reached only without a scheme: all digits mean a port alone, and the host stays
        // 127.0.0.1.
        auto port = parse_port(rest);
        if (!port) return std::unexpected(port.error());
        target.port = *port;
        return target;
    }

    std::string_view host = rest;
    std::string_view port_text;
    // A bracketed host is IPv6: "[::1]:8443" gives host ::1 and port 8443, "[::1]" gives no port,
    // and any other text after the bracket is refused.
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::unexpected(std::string(target_forms));
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return std::unexpected(std::string(target_forms));
            port_text = after.substr(1);
        }
    } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        // Otherwise the last colon splits host from port, as in "localhost:8080".
        host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
    }
    if (!is_host_text(host)) return std::unexpected(std::string(target_forms));
    target.host = lower(host);

    // A port may be left out only when a scheme supplies it, 443 for https and 80 for http;
    // "localhost" alone is refused.
    if (port_text.empty()) {
        if (!has_scheme) return std::unexpected(std::string(target_forms));
        target.port = target.scheme == "https" ? 443 : 80;
    } else {
        auto port = parse_port(port_text);
        if (!port) return std::unexpected(port.error());
        target.port = *port;
    }
    return target;
}

std::expected<std::string, std::string> parse_local_name(std::string_view text) {
    std::string name = lower(text);
    // One ".local" suffix is dropped, so "MyApp.local" gives "myapp", while ".local" alone leaves
    // an empty label that fails.
    if (name.ends_with(".local")) name.resize(name.size() - 6);
    if (!is_label(name)) return std::unexpected(std::string("Letters, digits and hyphens only, for example myapp"));
    return name;
}

std::expected<std::string, std::string> parse_hostname(std::string_view text) {
    std::string name = lower(text);
    // At most 253 characters and at least one dot, so a single label such as "localhost" is
    // refused.
    if (name.size() > 253 || name.find('.') == std::string::npos)
        return std::unexpected(std::string("Enter a full hostname, for example app.example.com"));
    std::string_view rest = name;
    while (true) {
        auto dot = rest.find('.');
        // Each dot-separated piece must be a label, so "app..com" or a trailing dot fails on the
        // empty piece; the last piece is checked when find returns npos.
        if (!is_label(rest.substr(0, dot)))
            return std::unexpected(std::string("Letters, digits and hyphens only, for example app.example.com"));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return name;
}

}  // namespace rulvo_standin
