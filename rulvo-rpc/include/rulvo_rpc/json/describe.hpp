#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rulvo_rpc::json {

// Type descriptions handed to the typed-bindings generator: plain data it can walk.

enum class Primitive : std::uint8_t { string, boolean, u16, u32, u64 };

struct TypeRef {
    enum class Kind : std::uint8_t { primitive, date_time, list, nullable, named };

    Kind kind = Kind::primitive;
    Primitive primitive = Primitive::string;  // for primitive
    std::string path;                         // full path of a named type, such as "rulvo_rpc::types::Site"
    std::vector<TypeRef> arguments;           // list: the element type; nullable: the underlying type

    static TypeRef of(Primitive p) { return TypeRef{Kind::primitive, p, {}, {}}; }
    static TypeRef date_time() { return TypeRef{Kind::date_time, Primitive::string, {}, {}}; }
    static TypeRef list(TypeRef element) { return TypeRef{Kind::list, Primitive::string, {}, {std::move(element)}}; }
    static TypeRef nullable(TypeRef inner) {
        return TypeRef{Kind::nullable, Primitive::string, {}, {std::move(inner)}};
    }
    static TypeRef named(std::string path) { return TypeRef{Kind::named, Primitive::string, std::move(path), {}}; }

    friend bool operator==(const TypeRef&, const TypeRef&) = default;
};

enum class FieldMarker : std::uint8_t {
    defaulted,      // may be absent when read
    skip_if_empty,  // left out when written empty; the test is FieldDescription::skip_test
    nullable,       // null reads as empty
};

struct FieldDescription {
    std::string key;  // empty for the one unnamed field of a variant
    TypeRef type;
    std::string doc;
    bool optional = false;  // a marker the generator knows; no field of ours sets it
    std::vector<FieldMarker> markers;
    std::string skip_test;  // name of the emptiness test, with skip_if_empty

    friend bool operator==(const FieldDescription&, const FieldDescription&) = default;
};

struct VariantDescription {
    enum class Shape : std::uint8_t { unit, unnamed, named };

    std::string name;
    std::string doc;
    Shape shape = Shape::unit;
    std::vector<FieldDescription> fields;
};

struct ContainerAttribute {
    enum class Kind : std::uint8_t { rename_all_serialize, rename_all_deserialize, tag, content };

    Kind kind;
    std::string value;  // "snake_case" for the renaming rules; the key for tag and content

    friend bool operator==(const ContainerAttribute&, const ContainerAttribute&) = default;
};

struct TypeDescription {
    enum class Kind : std::uint8_t { record, enumeration };

    std::string name;
    std::string module_path;
    std::string doc;
    Kind kind = Kind::record;
    std::vector<FieldDescription> fields;      // record
    std::vector<VariantDescription> variants;  // enumeration
    std::vector<ContainerAttribute> attributes;

    [[nodiscard]] std::string full_path() const { return module_path + "::" + name; }
};

// Named types by full path, in the order they were first registered.
class TypeRegistry {
public:
    // Whether `path` is known or being described (so that a description that refers to itself ends).
    [[nodiscard]] bool contains(std::string_view path) const;
    // Reserves the name before its description is built.
    void reserve(std::string path);
    void set(TypeDescription description);

    [[nodiscard]] const TypeDescription* find(std::string_view path) const;
    [[nodiscard]] std::vector<const TypeDescription*> all() const;

private:
    std::vector<std::optional<TypeDescription>> m_types;
    std::unordered_map<std::string, std::size_t> m_index;
};

// A doc text as descriptions store it: each line with one leading space, lines joined by "\n". Empty stays empty.
[[nodiscard]] std::string stored_doc(std::string_view doc);

}  // namespace rulvo_rpc::json
