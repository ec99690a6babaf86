/*
 * Reads, writes and describes JSON for strings, booleans, unsigned integers, paths, timestamps,
 * vectors, optionals, declared enums and declared records, through the `Codec<T>` specialisations.
 * Each `read` works against any source with the same calls (`peek`, `read_str`, `begin_array`,
 * `next_element`, `fail_here` and so on), so one codec serves text, parsed trees and held values
 * alike. `read_text`, `read_value` and `read_held` wrap a source, default-construct the result and
 * run `Codec<T>::read`; only the text form also requires `finish`. `write` appends compact JSON to
 * a string, and `describe` registers named types in a `TypeRegistry` and returns a reference to
 * them.
 */
#pragma once

// The generic readers, writer and describer of declared types. Include only where types are instantiated or where a
// custom codec reads other types from inside its own value.

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/describe.hpp"
#include "rulvo_rpc/json/held.hpp"
#include "rulvo_rpc/json/messages.hpp"
#include "rulvo_rpc/json/text_source.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/json/tree_source.hpp"
#include "rulvo_rpc/json/writer.hpp"

#include <concepts>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rulvo_rpc::json {

// Codec<T> reads T from any source, writes it and describes it. Specialise it for a type with a form of its own.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
    template <class Src>
    static bool read(Src& src, std::string& out) {
        return src.read_string(out, "a string");
    }
    static void write(std::string& out, const std::string& value) { write_string(out, value); }
    static TypeRef describe(TypeRegistry&) { return TypeRef::of(Primitive::string); }
};

template <>
struct Codec<bool> {
    template <class Src>
    static bool read(Src& src, bool& out) {
        return src.read_bool(out, "a boolean");
    }
    static void write(std::string& out, bool value) { write_bool(out, value); }
    static TypeRef describe(TypeRegistry&) { return TypeRef::of(Primitive::boolean); }
};

// One codec covers the three unsigned widths. Each value is read as a 64-bit number, with `U`'s
// maximum passed to `read_uint` as the bound, so the cast below is reached only after the source
// has accepted the value under that bound.
template <class U>
requires(std::same_as<U, std::uint16_t> || std::same_as<U, std::uint32_t> ||
         std::same_as<U, std::uint64_t>) struct Codec<U> {
    // The expectation text is chosen by width: 2 bytes gives "u16", 4 bytes gives "u32", and
    // anything else gives "u64".
    static constexpr std::string_view expecting = sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";

    template <class Src>
    static bool read(Src& src, U& out) {
        std::uint64_t value = 0;
        if (!src.read_uint(value, std::numeric_limits<U>::max(), expecting)) return false;
        out = static_cast<U>(value);
        return true;
    }
    static void write(std::string& out, U value) { write_uint(out, value); }
    static TypeRef describe(TypeRegistry&) {
        return TypeRef::of(sizeof(U) == 2 ? Primitive::u16 : sizeof(U) == 4 ? Primitive::u32 : Primitive::u64);
    }
};

template <>
struct Codec<std::filesystem::path> {
    template <class Src>
    static bool read(Src& src, std::filesystem::path& out) {
        std::string_view text;
        if (!src.read_str(text, "path string")) return false;
        // The string view is turned into a path at once, so the view is not used after any later
        // read on the source.
        out = std::filesystem::path(text);
        return true;
    }
    // Paths we hold were read from JSON text, so they are valid UTF-8 and write unchanged.
    static void write(std::string& out, const std::filesystem::path& value) { write_string(out, value.native()); }
    static TypeRef describe(TypeRegistry&) { return TypeRef::of(Primitive::string); }
};

template <>
struct Codec<Timestamp> {
    template <class Src>
    static bool read(Src& src, Timestamp& out) {
        std::string_view text;
        if (!src.read_str(text, "an RFC 3339 formatted date and time string")) return false;
        auto parsed = parse_timestamp(text);
        // A text that is a string but not a valid timestamp is reported at the current position,
        // using the parser's own error.
        if (!parsed) return src.fail_here(std::move(parsed.error()));
        out = *parsed;
        return true;
    }
    static void write(std::string& out, const Timestamp& value) {
        // Timestamps are written as JSON strings, and `write_timestamp` supplies only the text
        // between the quotes.
        out.push_back('"');
        write_timestamp(out, value);
        out.push_back('"');
    }
    static TypeRef describe(TypeRegistry&) { return TypeRef::date_time(); }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class Src>
    static bool read(Src& src, std::vector<T>& out) {
        // The token is checked before `begin_array`, so a non-array reports an invalid type
        // expecting "a sequence".
        if (src.peek() != Token::array) return src.invalid_type("a sequence");
        if (!src.begin_array()) return false;
        // Each element is default-constructed in place by `emplace_back` and read straight into
        // it. A failed advance or a failed element calls `fix_in_array` before returning false.
        out.clear();
        for (;;) {
            switch (src.next_element()) {
            case Next::end: return true;
            case Next::failed: src.fix_in_array(); return false;
            case Next::item:
                if (!Codec<T>::read(src, out.emplace_back())) {
                    src.fix_in_array();
                    return false;
                }
            }
        }
    }
    static void write(std::string& out, const std::vector<T>& value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            // A comma goes before every item except the first, so an empty vector writes "[]".
            if (!first) out.push_back(',');
            first = false;
            Codec<T>::write(out, item);
        }
        out.push_back(']');
    }
    static TypeRef describe(TypeRegistry& registry) { return TypeRef::list(Codec<T>::describe(registry)); }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class Src>
    static bool read(Src& src, std::optional<T>& out) {
        // A JSON null empties the optional. Any other token is read as `T` into a freshly emplaced
        // value, so no separate check for presence is needed.
        if (src.peek() == Token::null) {
            out.reset();
            return src.read_null();
        }
        return Codec<T>::read(src, out.emplace());
    }
    // Empty values are left out by their record, except in nullable fields, which write null.
    static void write(std::string& out, const std::optional<T>& value) {
        // An empty optional writes null here. Records skip empty optionals themselves unless the
        // field is nullable.
        if (value) {
            Codec<T>::write(out, *value);
        } else {
            out.append("null");
        }
    }
    static TypeRef describe(TypeRegistry& registry) { return TypeRef::nullable(Codec<T>::describe(registry)); }
};

namespace detail {

// An enum value comes either as a bare string or as an object form handled by
// `read_variant_object`, and both go through `match`. `match` scans the wire names in order, sets
// `index` to the first equal one, and otherwise reports the unknown text together with all wire
// names.
template <class Src>
bool read_enum_value(Src& src, std::span<const std::string_view> wires, std::size_t& index) {
    const auto match = [&](std::string_view text) {
        for (std::size_t i = 0; i < wires.size(); ++i) {
            if (wires[i] == text) {
                index = i;
                return true;
            }
        }
        return src.fail_here(unknown_variant_message(text, wires));
    };
    switch (src.peek()) {
    case Token::string: {
        std::string_view text;
        return src.read_str(text, "variant identifier") && match(text);
    }
    case Token::object: return src.read_variant_object(match);
    default: return src.not_a_variant();
    }
}

TypeDescription enum_description(std::string_view module, std::string_view name, std::string_view doc);
void add_case_markers(TypeDescription& description);

}  // namespace detail

template <DeclaredEnum E>
struct Codec<E> {
    static constexpr auto& decl = declaration<E>;
    static constexpr auto wires = decl.wires();

    template <class Src>
    static bool read(Src& src, E& out) {
        std::size_t index = 0;
        if (!detail::read_enum_value(src, wires, index)) return false;
        // The index found among the wires picks the declared value, so `wires()` must keep the
        // order of `decl.values`.
        out = decl.values[index].value;
        return true;
    }
    // The declared values are searched in order. For example, with `ErrorCode`'s declaration,
    // `DaemonDown` writes "daemon_down" with its quotes.
    static void write(std::string& out, E value) {
        for (const auto& v : decl.values) {
            if (v.value == value) {
                out.push_back('"');
                out.append(v.wire);
                out.push_back('"');
                return;
            }
        }
        // Only declared values exist in our records; anything else has no wire form.
        out.append("null");
    }
    static TypeRef describe(TypeRegistry& registry) {
        TypeDescription description = detail::enum_description(decl.module, decl.name, decl.doc);
        const std::string path = description.full_path();
        // The path is reserved before the description is filled in and set only once, so
        // describing the type again returns the same named reference.
        if (!registry.contains(path)) {
            registry.reserve(path);
            for (const auto& v : decl.values)
                description.variants.push_back(
                    VariantDescription{std::string(v.name), stored_doc(v.doc), VariantDescription::Shape::unit, {}});
            detail::add_case_markers(description);
            registry.set(std::move(description));
        }
        return TypeRef::named(path);
    }
};

namespace detail {

template <class F>
FieldDescription field_description(const F& field, TypeRegistry& registry) {
    using M = typename F::member_type;
    FieldDescription out;
    out.key = std::string(field.key);
    out.doc = stored_doc(field.doc);
    out.type = Codec<M>::describe(registry);
    // Presence becomes schema markers. Optional gets defaulted, skip_if_empty and nullable, with
    // the skip test "is_none". Defaulted gets defaulted only, nullable gets nullable only, and
    // required gets none.
    switch (field.presence) {
    case Presence::required: break;
    case Presence::optional:
        out.markers = {FieldMarker::defaulted, FieldMarker::skip_if_empty, FieldMarker::nullable};
        out.skip_test = "is_none";
        break;
    case Presence::defaulted: out.markers = {FieldMarker::defaulted}; break;
    case Presence::nullable: out.markers = {FieldMarker::nullable}; break;
    }
    return out;
}

TypeDescription record_description(std::string_view module, std::string_view name, std::string_view doc);
std::string struct_expecting(std::string_view name);
std::string struct_length_expecting(std::string_view name, std::size_t fields);

}  // namespace detail

template <DeclaredRecord T>
struct Codec<T> {
    static constexpr auto& decl = declaration<T>;
    static constexpr std::size_t size = std::remove_cvref_t<decltype(decl)>::size;
    static constexpr auto keys = decl.keys();

    // Leaves a field that the input did not give as its declaration says. False for a required field.
    template <class F>
    static bool settle(const F& field, T& out) {
        using M = typename F::member_type;
        // Optional and nullable fields are reset to `M{}`. Defaulted fields use `make_default`
        // when the declaration gives one and `M{}` otherwise. A required field returns false,
        // which makes `settle_missing` stop there.
        switch (field.presence) {
        case Presence::required: return false;
        case Presence::optional:
        case Presence::nullable: (out.*field.member) = M{}; return true;
        case Presence::defaulted:
            if (field.make_default) {
                field.make_default(out.*field.member);
            } else {
                (out.*field.member) = M{};
            }
            return true;
        }
        return false;
    }

    using Fields = std::remove_cvref_t<decltype(decl.fields)>;

    // The runtime index is dispatched to its compile-time field by a fold over `||`. The fold
    // stops at the first lambda that returns true, which is the matching field, and `ok` carries
    // that field's read result. An index with no match returns false.
    template <class Src, std::size_t... I>
    static bool read_field(Src& src, T& out, std::size_t index, std::index_sequence<I...>) {
        bool ok = false;
        const auto one = [&](auto i) {
            constexpr std::size_t at = decltype(i)::value;
            if (index != at) return false;
            using F = std::tuple_element_t<at, Fields>;
            ok = Codec<typename F::member_type>::read(src, out.*std::get<at>(decl.fields).member);
            return true;
        };
        static_cast<void>((one(std::integral_constant<std::size_t, I>{}) || ...));
        return ok;
    }

    // The first field not given that cannot be settled, or `size` when all can.
    template <std::size_t... I>
    static std::size_t settle_missing(T& out, std::uint64_t seen, std::index_sequence<I...>) {
        // Fields whose bit is set in `seen` are passed over, and each other field is settled in
        // declaration order until one cannot be. For example, with three fields and `seen` =
        // 0b001, an optional field 1 is reset and a required field 2 stops the fold, giving 2.
        std::size_t missing = size;
        const auto one = [&](auto i) {
            constexpr std::size_t at = decltype(i)::value;
            if (seen & (std::uint64_t{1} << at)) return false;
            if (settle(std::get<at>(decl.fields), out)) return false;
            missing = at;
            return true;
        };
        static_cast<void>((one(std::integral_constant<std::size_t, I>{}) || ...));
        return missing;
    }

    template <class Src>
    static bool read_object(Src& src, T& out) {
        if (!src.begin_object()) return false;
        // One bit per declared field index records which keys the object has already given.
        std::uint64_t seen = 0;
        for (;;) {
            std::string_view key;
            const Next next = src.next_key(key);
            if (next == Next::failed) {
                src.fix_in_object();
                return false;
            }
            if (next == Next::end) break;
            std::size_t index = 0;
            while (index < size && keys[index] != key) ++index;
            if (index == size) {
                if (!src.enter_value() || !src.skip_value()) {
                    src.fix_in_object();
                    return false;
                }
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            // A key given twice fails with the duplicate message and leaves the object through
            // `fix_in_object`.
            if (seen & bit) {
                src.fail_later(duplicate_field_message(key));
                src.fix_in_object();
                return false;
            }
            seen |= bit;
            if (!src.enter_value() || !read_field(src, out, index, std::make_index_sequence<size>{})) {
                src.fix_in_object();
                return false;
            }
        }
        // Fields missing once the object has ended are settled. The first one that cannot be
        // settled is reported by its key.
        const std::size_t missing = settle_missing(out, seen, std::make_index_sequence<size>{});
        if (missing != size) return src.fail_here(missing_field_message(keys[missing]));
        return true;
    }

    // In the array form, element i fills field i in declaration order.
    template <class Src>
    static bool read_array(Src& src, T& out) {
        if (!src.begin_array()) return false;
        for (std::size_t index = 0; index < size; ++index) {
            const Next next = src.next_element();
            if (next == Next::failed) {
                src.fix_in_array();
                return false;
            }
            if (next == Next::end) {
                // The array ended early: the fields still to come are settled in order.
                std::uint64_t seen =
                    index == 0 ? 0 : (index >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << index) - 1);
                const std::size_t missing = settle_missing(out, seen, std::make_index_sequence<size>{});
                // A short array whose next missing field is required reports an invalid length,
                // naming the count read and the record's field count.
                if (missing != size)
                    return src.fail_here(
                        invalid_length_message(missing, detail::struct_length_expecting(decl.name, size)));
                return true;
            }
            if (!read_field(src, out, index, std::make_index_sequence<size>{})) {
                src.fix_in_array();
                return false;
            }
        }
        // All `size` fields have been read, and `end_fixed_array` handles whatever follows in the
        // array.
        return src.end_fixed_array(size);
    }

    template <class Src>
    static bool read(Src& src, T& out) {
        switch (src.peek()) {
        case Token::object: return read_object(src, out);
        case Token::array: return read_array(src, out);
        default: return src.invalid_type(detail::struct_expecting(decl.name));
        }
    }

    // Records are always written in the object form, with keys in declaration order.
    static void write(std::string& out, const T& value) {
        out.push_back('{');
        bool first = true;
        std::apply(
            [&](const auto&... field) {
                const auto one = [&](const auto& f) {
                    const auto& member = value.*f.member;
                    using M = std::remove_cvref_t<decltype(member)>;
                    if constexpr (is_optional<M>::value) {
                        // An empty optional is left out entirely unless its field is nullable, in
                        // which case it writes `"key":null`.
                        if (!member && f.presence != Presence::nullable) return;
                    }
                    if (!first) out.push_back(',');
                    first = false;
                    out.push_back('"');
                    out.append(f.key);
                    out.append("\":");
                    Codec<M>::write(out, member);
                };
                (one(field), ...);
            },
            decl.fields);
        out.push_back('}');
    }

    static TypeRef describe(TypeRegistry& registry) {
        TypeDescription description = detail::record_description(decl.module, decl.name, decl.doc);
        const std::string path = description.full_path();
        if (!registry.contains(path)) {
            registry.reserve(path);
            std::apply(
                [&](const auto&... field) {
                    (description.fields.push_back(detail::field_description(field, registry)), ...);
                },
                decl.fields);
            // Case markers are added only when the declaration asks for them.
            if (decl.snake_case_marker) detail::add_case_markers(description);
            registry.set(std::move(description));
        }
        return TypeRef::named(path);
    }
};

template <class T>
std::expected<T, ReadError> read_text(std::string_view text) {
    // Text input must hold exactly one value, so `finish` is checked after the read. Tree and held
    // sources are a single value already, so they do not call it.
    TextSource src(text);
    // The result is default-constructed and then filled, so every `T` read here must be
    // default-constructible.
    T out{};
    if (!Codec<T>::read(src, out) || !src.finish()) return std::unexpected(src.error());
    return out;
}

template <class T>
std::expected<T, ReadError> read_value(const boost::json::value& value) {
    ValueSource src(value);
    T out{};
    if (!Codec<T>::read(src, out)) return std::unexpected(src.error());
    return out;
}

template <class T>
std::expected<T, ReadError> read_held(const Held& value) {
    HeldSource src(value);
    T out{};
    if (!Codec<T>::read(src, out)) return std::unexpected(src.error());
    return out;
}

template <class T>
void write(std::string& out, const T& value) {
    Codec<T>::write(out, value);
}

template <class T>
TypeRef describe(TypeRegistry& registry) {
    return Codec<T>::describe(registry);
}

}  // namespace rulvo_rpc::json

// Instantiates the readers, writer and describer of T and of a list of T (put it in the type's own source file).
#define RULVO_JSON_INSTANTIATE(T)                                                                                      \
    template std::expected<T, ::rulvo_rpc::json::ReadError> rulvo_rpc::json::read_text<T>(std::string_view);           \
    template std::expected<T, ::rulvo_rpc::json::ReadError> rulvo_rpc::json::read_value<T>(const boost::json::value&); \
    template std::expected<T, ::rulvo_rpc::json::ReadError> rulvo_rpc::json::read_held<T>(                             \
        const ::rulvo_rpc::json::Held&);                                                                               \
    template void rulvo_rpc::json::write<T>(std::string&, const T&);                                                   \
    template ::rulvo_rpc::json::TypeRef rulvo_rpc::json::describe<T>(::rulvo_rpc::json::TypeRegistry&);                \
    template std::expected<std::vector<T>, ::rulvo_rpc::json::ReadError> rulvo_rpc::json::read_text<std::vector<T>>(   \
        std::string_view);                                                                                             \
    template void rulvo_rpc::json::write<std::vector<T>>(std::string&, const std::vector<T>&)
