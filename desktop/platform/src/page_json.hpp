#pragma once
// Reading the page's messages: small helpers over Boost.JSON that the bridge and the shell operations share.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_platform::page_json {

// A text as a JSON string.
[[nodiscard]] inline std::string text(std::string_view value) {
    return boost::json::serialize(boost::json::string_view(value.data(), value.size()));
}

// The member `key` of `object`, or none.
[[nodiscard]] inline const boost::json::value* field(const boost::json::object& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->value();
}

// The member `key` when it is a string.
[[nodiscard]] inline std::optional<std::string> string_field(const boost::json::object& object, std::string_view key) {
    const boost::json::value* value = field(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

}  // namespace rulvo_platform::page_json
