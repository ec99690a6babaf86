#pragma once

// The JSON-RPC 2.0 envelope: writing requests and taking apart what the daemon sends. Results, error data and
// notification items stay raw text, to be read later by the reader of their own type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_rpc::client::detail {

// `{"jsonrpc":"2.0","id":<id>,"method":<method>[,"params":<params>]}`; no `params` member without parameters.
[[nodiscard]] std::string request_text(std::uint64_t id, std::string_view method,
                                       const std::optional<std::string>& params);

struct ErrorMember {
    std::int64_t code = 0;
    std::string message;
    std::optional<std::string> data;  // raw JSON text
};

// One message from the daemon, as far as it could be read. Views point into the message text.
struct Incoming {
    // An answer: the message has an `id` member that reads. Only an unsigned integer id can be one of ours.
    bool has_id = false;
    std::optional<std::uint64_t> id;
    std::optional<std::string_view> result;
    bool has_error = false;
    std::optional<ErrorMember> error;  // empty when `error` is not a well-formed error object
    std::string error_problem;         // why it is not

    // A subscription notification: `params` holding `subscription` and `result` or `error`.
    std::optional<std::string> subscription;  // routing key, see subscription_key
    std::optional<std::string_view> item;
    bool subscription_error = false;

    // The reader's failure text when part of the message did not read; what was found before and around it stands.
    std::optional<std::string> problem;
};

// Takes the message apart. A result, an item or error data is only delimited here, not checked, so that a fault inside
// one is found by its own reader and costs that call or item alone; a fault anywhere else leaves `problem` set and
// the rest of the message still read where its structure allows.
[[nodiscard]] Incoming parse_incoming(std::string_view text);

// A subscription id is a string or a number; strings and numbers never collide as keys. Empty when the text is neither.
[[nodiscard]] std::optional<std::string> subscription_key(std::string_view id_json);

}  // namespace rulvo_rpc::client::detail
