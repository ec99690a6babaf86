/*
 * Formats the text of decode errors: a ReadError with its position, ValueDescription phrases that
 * name the value that was found, and message templates that pair such a phrase with what was
 * expected.
 */
#include "rulvo_rpc/json/messages.hpp"

#include "rulvo_rpc/json/read_error.hpp"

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
    // Whole numbers gain ".0", so 3.0 reads `3.0` rather than `3`; the finiteness test keeps "inf"
    // and "nan" exactly as they print.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    // The plus sign of an exponent is dropped, so 1e20, which prints as "1e+20", reads `1e20`.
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

// The wording depends on the count: none gives "no variants", one gives `a`, two give `a` or `b`,
// and three or more give "one of `a`, `b`, `c`".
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

// TextSource::read_uint uses this for a floating point number, and uses invalid_value_message for
// an integer that is out of range or negative.
std::string invalid_type_message(const ValueDescription& found, std::string_view expecting) {
    return fmt::format("invalid type: {}, expected {}", found.text(), expecting);
}

std::string invalid_value_message(const ValueDescription& found, std::string_view expecting) {
    return fmt::format("invalid value: {}, expected {}", found.text(), expecting);
}

}  // namespace rulvo_rpc::json
