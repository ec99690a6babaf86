/*
 * Declares the test records and their JSON descriptions: an enumeration, a nested record, a record
 * with one member of each supported kind, and a record whose members are all optional. Each
 * json_declaration overload is chosen by std::type_identity. It lists members in the order the
 * writer emits them and the array form expects them, pairing each wire key with a member pointer
 * and an optional doc text. Optional members declared with j::field may be absent or null. Members
 * declared with j::defaulted may be absent and then take the empty value or the value their setter
 * assigns.
 */
#pragma once

// Small records that use every kind of field the machinery knows.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Passed as the first argument of each declaration below.
inline constexpr std::string_view module_path = "fixture::types";

enum class Color : std::uint8_t { Red, DarkBlue, Green };

struct Inner {
    std::string label;
    std::optional<std::uint16_t> port;
    friend bool operator==(const Inner&, const Inner&) = default;
};

struct Sample {
    std::string id;
    std::uint16_t port = 0;
    std::optional<std::string> note;
    std::vector<Inner> items;
    bool flag = false;
    bool enabled = true;
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    std::optional<Color> color;
    std::optional<rulvo_rpc::json::Timestamp> at;
    std::optional<std::filesystem::path> path;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// Every field optional, to show the empty object.
struct Sparse {
    std::optional<std::string> a;
    std::optional<std::uint32_t> b;
    friend bool operator==(const Sparse&, const Sparse&) = default;
};

constexpr auto json_declaration(std::type_identity<Color>) {
    // Each variant pairs its C++ name with a lower-snake wire name, and the reader accepts only
    // the wire names, so "red" reads and "Red" is refused.
    return rulvo_rpc::json::enumeration<Color>(module_path, "Color", "A colour.\nSecond line.",
                                               {{Color::Red, "Red", "red", "Warm."},
                                                {Color::DarkBlue, "DarkBlue", "dark_blue"},
                                                {Color::Green, "Green", "green"}});
}

constexpr auto json_declaration(std::type_identity<Inner>) {
    namespace j = rulvo_rpc::json;
    return j::record<Inner>(module_path, "Inner", "", j::field("label", &Inner::label), j::field("port", &Inner::port));
}

constexpr auto json_declaration(std::type_identity<Sample>) {
    namespace j = rulvo_rpc::json;
    // These eleven members, in this order, are the slots of the array form, so
    // ["a",1,null,[],false,true,0,0,null,null,null] fills each one. The setter on enabled makes an
    // absent enabled read as true, matching the member's own default.
    return j::record<Sample>(
        module_path, "Sample", "A sample record.", j::field("id", &Sample::id, "Its id."),
        j::field("port", &Sample::port), j::field("note", &Sample::note, "A note."), j::field("items", &Sample::items),
        j::defaulted("flag", &Sample::flag), j::defaulted("enabled", &Sample::enabled, "", [](bool& v) { v = true; }),
        j::defaulted("count", &Sample::count), j::defaulted("total", &Sample::total), j::field("color", &Sample::color),
        j::field("at", &Sample::at), j::field("path", &Sample::path));
}

constexpr auto json_declaration(std::type_identity<Sparse>) {
    namespace j = rulvo_rpc::json;
    return j::record<Sparse>(module_path, "Sparse", "", j::field("a", &Sparse::a), j::field("b", &Sparse::b));
}

}  // namespace fixture
