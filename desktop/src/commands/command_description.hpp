#pragma once
// How a command and a UI event are described to the front end's generated bindings: plain data, built from the same
// declarations as the records.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rulvo_rpc/json/describe.hpp"

namespace rulvo_desktop_lib {

struct CommandResult {
    enum class Form : std::uint8_t {
        none,   // declared without a result; answers null
        plain,  // a value, never an error
        typed,  // a value or an error
    };

    Form form = Form::none;
    // The value: for plain always set; for typed empty when success carries nothing.
    std::optional<rulvo_rpc::json::TypeRef> ok;
    // The error, for typed.
    std::optional<rulvo_rpc::json::TypeRef> error;

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

struct CommandArgument {
    std::string key;
    rulvo_rpc::json::TypeRef type;

    friend bool operator==(const CommandArgument&, const CommandArgument&) = default;
};

struct CommandDescription {
    bool asynchronous = false;
    std::string name;
    // Only what is read from the argument object; what the shell supplies is left out.
    std::vector<CommandArgument> arguments;
    CommandResult result;
    std::string docs;  // as stored: each line with one leading space
    std::optional<std::string> deprecation;

    friend bool operator==(const CommandDescription&, const CommandDescription&) = default;
};

struct EventDescription {
    std::string name;
    rulvo_rpc::json::TypeRef payload;

    friend bool operator==(const EventDescription&, const EventDescription&) = default;
};

}  // namespace rulvo_desktop_lib
