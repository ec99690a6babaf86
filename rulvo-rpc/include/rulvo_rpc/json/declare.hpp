#pragma once

// The one declaration of a record or enumeration: from it come the writer, the readers on every road and the type
// description. A type declares itself with a free function found by argument-dependent lookup:
//
//     constexpr auto json_declaration(std::type_identity<ClientInfo>) {
//         return json::record<ClientInfo>(types_module, "ClientInfo", "",
//                                         json::field("kind", &ClientInfo::kind),
//                                         json::field("name", &ClientInfo::name, "Free-form caller label..."));
//     }
//
// Doc texts are written without the leading space that descriptions store; lines are separated by "\n".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace rulvo_rpc::json {

enum class Presence : std::uint8_t { required, optional, defaulted, nullable };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class Owner, class Member>
struct FieldDecl {
    using owner_type = Owner;
    using member_type = Member;

    std::string_view key;
    Member Owner::*member;
    std::string_view doc;
    Presence presence;
    // The named default of a defaulted field; without one the field takes its type's empty value.
    void (*make_default)(Member&) = nullptr;
};

// A required field, or an optional one when the member is a std::optional.
template <class Owner, class Member>
constexpr FieldDecl<Owner, Member> field(std::string_view key, Member Owner::*member, std::string_view doc = {}) {
    return {key, member, doc, is_optional<Member>::value ? Presence::optional : Presence::required, nullptr};
}

// An optional field that is always written, as null when empty (the app's own records for its pages); read as absent
// when missing or null.
template <class Owner, class Member>
constexpr FieldDecl<Owner, Member> nullable(std::string_view key, Member Owner::*member, std::string_view doc = {}) {
    static_assert(is_optional<Member>::value, "a nullable field is a std::optional");
    return {key, member, doc, Presence::nullable, nullptr};
}

// A field that may be absent when read; it is always written.
template <class Owner, class Member>
constexpr FieldDecl<Owner, Member> defaulted(std::string_view key, Member Owner::*member, std::string_view doc = {},
                                             std::type_identity_t<void (*)(Member&)> make_default = nullptr) {
    return {key, member, doc, Presence::defaulted, make_default};
}

template <class T, class... Fields>
struct RecordDecl {
    using type = T;
    static constexpr std::size_t size = sizeof...(Fields);

    std::string_view module;
    std::string_view name;
    std::string_view doc;
    std::tuple<Fields...> fields;
    // Whether the description marks keys as snake_case in both directions (every record but the error record does).
    bool snake_case_marker = true;

    [[nodiscard]] constexpr RecordDecl without_case_marker() const {
        RecordDecl copy = *this;
        copy.snake_case_marker = false;
        return copy;
    }

    [[nodiscard]] constexpr std::array<std::string_view, size> keys() const {
        return std::apply([](const auto&... f) { return std::array<std::string_view, size>{f.key...}; }, fields);
    }
};

template <class T, class... Fields>
constexpr RecordDecl<T, Fields...> record(std::string_view module, std::string_view name, std::string_view doc,
                                          Fields... fields) {
    static_assert(sizeof...(Fields) <= 64, "the reader tracks seen fields in one 64-bit mask");
    return {module, name, doc, std::tuple<Fields...>{fields...}, true};
}

template <class E>
struct EnumValueDecl {
    E value;
    std::string_view name;  // declared name, as descriptions give it
    std::string_view wire;  // snake_case form, as JSON carries it
    std::string_view doc = {};
};

template <class E, std::size_t N>
struct EnumDecl {
    using type = E;
    static constexpr std::size_t size = N;

    std::string_view module;
    std::string_view name;
    std::string_view doc;
    std::array<EnumValueDecl<E>, N> values;

    [[nodiscard]] constexpr std::array<std::string_view, N> wires() const {
        std::array<std::string_view, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = values[i].wire;
        return out;
    }
};

template <class E, std::size_t N>
constexpr EnumDecl<E, N> enumeration(std::string_view module, std::string_view name, std::string_view doc,
                                     const EnumValueDecl<E> (&values)[N]) {
    EnumDecl<E, N> out{module, name, doc, {}};
    for (std::size_t i = 0; i < N; ++i) out.values[i] = values[i];
    return out;
}

template <class T>
concept Declared = requires {
    json_declaration(std::type_identity<T>{});
};

template <Declared T>
inline constexpr auto declaration = json_declaration(std::type_identity<T>{});

template <class D>
struct is_record_decl : std::false_type {};
template <class T, class... F>
struct is_record_decl<RecordDecl<T, F...>> : std::true_type {};

template <class D>
struct is_enum_decl : std::false_type {};
template <class E, std::size_t N>
struct is_enum_decl<EnumDecl<E, N>> : std::true_type {};

template <class T>
concept DeclaredRecord = Declared<T> && is_record_decl<std::remove_cv_t<decltype(declaration<T>)>>::value;

template <class T>
concept DeclaredEnum = Declared<T> && is_enum_decl<std::remove_cv_t<decltype(declaration<T>)>>::value;

// Wire string of an enumeration value, for messages and logs.
template <DeclaredEnum E>
constexpr std::string_view wire_string(E value) {
    for (const auto& v : declaration<E>.values)
        if (v.value == value) return v.wire;
    return {};
}

}  // namespace rulvo_rpc::json
