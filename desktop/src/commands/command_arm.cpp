/*
 * Holds the non-template helpers of the command dispatcher: JSON-encoding shell refusals and error
 * values, and reading a call's argument object.
 */
#include "commands/command_arm.hpp"

#include "rulvo_rpc/json/writer.hpp"

namespace rulvo_desktop_lib::command_arm {

std::string shell_message(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Malformed JSON and a non-object value both give an empty object, so each required parameter then
// fails as missing.
boost::json::object argument_object(std::string_view args_json) {
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(args_json, ec);
    if (ec || !parsed.is_object()) return {};
    return std::move(parsed.get_object());
}

std::string error_value(const TunnelError& error) { return boost::json::serialize(error.into()); }

}  // namespace rulvo_desktop_lib::command_arm
