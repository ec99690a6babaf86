/*
 * Builds the text of the reader's failure messages. A ValueDescription is a short label for a JSON
 * value found where another was expected, made only through its static factories, one per kind of
 * value; the message functions combine such labels with a key, a length, the expected form or an
 * enumeration's wire strings.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rulvo_rpc::json {

// A short description of a JSON value a reader found where it expected something else.
class ValueDescription {
public:
    static ValueDescription null() { return ValueDescription("null"); }
    static ValueDescription boolean(bool value);
    static ValueDescription unsigned_int(std::uint64_t value);
    static ValueDescription negative_int(std::int64_t value);
    static ValueDescription floating(double value);
    static ValueDescription string(std::string_view value);
    static ValueDescription sequence() { return ValueDescription("sequence"); }
    static ValueDescription map() { return ValueDescription("map"); }

    ValueDescription() = default;
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }

private:
    // Private, so each label comes from one of the factories; a default-constructed description
    // has empty text.
    explicit ValueDescription(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// The reader's messages.
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string invalid_length_message(std::size_t length, std::string_view expecting);
// `wire_strings` lists the accepted wire forms, such as the array EnumDecl::wires() gives, which
// converts to this span.
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> wire_strings);
std::string invalid_type_message(const ValueDescription& found, std::string_view expecting);
std::string invalid_value_message(const ValueDescription& found, std::string_view expecting);

}  // namespace rulvo_rpc::json
