#pragma once

// A text that only ever goes towards the daemon (an API token). Every way of showing it in our logs, messages or test
// output prints a mask; only the JSON writer, which builds the daemon request, writes the real text.

#include "rulvo_rpc/json/describe.hpp"
#include "rulvo_rpc/json/writer.hpp"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace rulvo_rpc::types {

class SecretText {
public:
    // What every display of a secret shows in its place.
    static constexpr std::string_view mask = "<redacted>";

    SecretText() = default;
    explicit SecretText(std::string text) noexcept : m_text(std::move(text)) {}
    SecretText(const SecretText&) = default;
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(const SecretText&) = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    // Overwrites the text before its memory is given back.
    ~SecretText();

    // The real text, for the writer of the daemon request and nothing else.
    [[nodiscard]] const std::string& reveal() const noexcept { return m_text; }
    [[nodiscard]] bool empty() const noexcept { return m_text.empty(); }

    friend bool operator==(const SecretText&, const SecretText&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SecretText& secret);

private:
    std::string m_text;
};

}  // namespace rulvo_rpc::types

template <>
struct fmt::formatter<rulvo_rpc::types::SecretText> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const rulvo_rpc::types::SecretText&, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(rulvo_rpc::types::SecretText::mask, ctx);
    }
};

namespace rulvo_rpc::json {

template <class T>
struct Codec;

// On the wire a secret is a plain JSON string: read from the UI argument, written into the daemon request.
template <>
struct Codec<types::SecretText> {
    template <class Src>
    static bool read(Src& src, types::SecretText& out) {
        std::string text;
        if (!src.read_string(text, "a string")) return false;
        out = types::SecretText(std::move(text));
        return true;
    }
    static void write(std::string& out, const types::SecretText& value) { write_string(out, value.reveal()); }
    static TypeRef describe(TypeRegistry&) { return TypeRef::of(Primitive::string); }
};

}  // namespace rulvo_rpc::json
