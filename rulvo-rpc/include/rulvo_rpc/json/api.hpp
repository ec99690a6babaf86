#pragma once

// Reading and writing declared types. The definitions live in codec.hpp; each type module instantiates them for its own
// types (RULVO_JSON_INSTANTIATE), so users include only this light header.

#include "rulvo_rpc/json/read_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace rulvo_rpc::json {

struct Held;
struct TypeRef;
class TypeRegistry;

// One JSON text holding exactly one value of T.
template <class T>
std::expected<T, ReadError> read_text(std::string_view text);

// An already parsed JSON value, such as a command argument.
template <class T>
std::expected<T, ReadError> read_value(const boost::json::value& value);

// A held value (a push event's payload that came before its tag).
template <class T>
std::expected<T, ReadError> read_held(const Held& value);

// Appends the compact form.
template <class T>
void write(std::string& out, const T& value);

template <class T>
std::string to_json(const T& value) {
    std::string out;
    out.reserve(128);
    write(out, value);
    return out;
}

// Registers T (and every named type it refers to) and gives the reference to it.
template <class T>
TypeRef describe(TypeRegistry& registry);

}  // namespace rulvo_rpc::json
