#include "rulvo_rpc/json/messages.hpp"

#include "rulvo_rpc/json/read_error.hpp"
#include "utf8.hpp"

#include <fmt/format.h>

#include <cmath>

namespace rulvo_rpc::json {

std::string ReadError::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

ValueDescription ValueDescription::boolean(bool value) { return ValueDescription(fmt::format("boolean `{}`", value)); }
ValueDescription ValueDescription::unsigned_int(std::uint64_t value) {
    return ValueDescription(fmt::format("integer `{}`", value));
}
ValueDescription ValueDescription::negative_int(std::int64_t value) {
    return ValueDescription(fmt::format("integer `{}`", value));
}

ValueDescription ValueDescription::floating(double value) {
    std::string text = fmt::format("{}", value);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    if (const auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
    return ValueDescription(fmt::format("floating point `{}`", text));
}

ValueDescription ValueDescription::string(std::string_view value) {
    // Quoted with the usual escapes so that a control character in the value cannot break the message's line.
    std::string text = "string \"";
    for (const char c : value) {
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\0': text += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                text += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                text += c;
            }
        }
    }
    text += '"';
    return ValueDescription(std::move(text));
}

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field_message(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string invalid_length_message(std::size_t length, std::string_view expecting) {
    return fmt::format("invalid length {}, expected {}", length, expecting);
}

std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> wire_strings) {
    std::string message = fmt::format("unknown variant `{}`, expected ", found);
    if (wire_strings.empty()) return message + "no variants";
    if (wire_strings.size() == 1) return fmt::format("{}`{}`", message, wire_strings[0]);
    if (wire_strings.size() == 2) return fmt::format("{}`{}` or `{}`", message, wire_strings[0], wire_strings[1]);
    message += "one of ";
    for (std::size_t i = 0; i < wire_strings.size(); ++i) {
        if (i > 0) message += ", ";
        message += fmt::format("`{}`", wire_strings[i]);
    }
    return message;
}

std::string invalid_type_message(const ValueDescription& found, std::string_view expecting) {
    return fmt::format("invalid type: {}, expected {}", found.text(), expecting);
}

std::string invalid_value_message(const ValueDescription& found, std::string_view expecting) {
    return fmt::format("invalid value: {}, expected {}", found.text(), expecting);
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

}  // namespace rulvo_rpc::json
