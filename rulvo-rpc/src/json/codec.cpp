/*
 * Builds type descriptions for enumerations and records and words the "expected" part of struct
 * decode errors. A record description is an enumeration description with only its kind switched,
 * so both handle the name, module path and doc the same way.
 */
#include "rulvo_rpc/json/codec.hpp"

#include <fmt/format.h>

namespace rulvo_rpc::json::detail {

TypeDescription enum_description(std::string_view module, std::string_view name, std::string_view doc) {
    TypeDescription d;
    d.name = std::string(name);
    d.module_path = std::string(module);
    // The doc goes through stored_doc, so each of its lines gains a leading space.
    d.doc = stored_doc(doc);
    d.kind = TypeDescription::Kind::enumeration;
    return d;
}

TypeDescription record_description(std::string_view module, std::string_view name, std::string_view doc) {
    TypeDescription d = enum_description(module, name, doc);
    d.kind = TypeDescription::Kind::record;
    return d;
}

void add_case_markers(TypeDescription& description) {
    // The serialize and deserialize directions get the same rename marker.
    description.attributes.push_back({ContainerAttribute::Kind::rename_all_serialize, "snake_case"});
    description.attributes.push_back({ContainerAttribute::Kind::rename_all_deserialize, "snake_case"});
}

std::string struct_expecting(std::string_view name) { return fmt::format("struct {}", name); }

std::string struct_length_expecting(std::string_view name, std::size_t fields) {
    // One field is counted in the singular ("struct DoctorReport with 1 element").
    return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

}  // namespace rulvo_rpc::json::detail
