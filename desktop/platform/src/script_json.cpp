#include "rulvo_platform/script_json.hpp"

#include <boost/json.hpp>

namespace rulvo_platform {

std::string escape_for_script(std::string_view json) {
    // Outside strings, valid JSON has no '<' and no U+2028/U+2029, so every occurrence sits in a string
    // literal, where the \u form means the same character.
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                   (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> script_safe_json(std::string_view json) {
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(json, ec);
    if (ec) return std::nullopt;
    return escape_for_script(boost::json::serialize(value));
}

std::string script_string(std::string_view text) {
    return escape_for_script(boost::json::serialize(boost::json::string_view(text.data(), text.size())));
}

}  // namespace rulvo_platform
