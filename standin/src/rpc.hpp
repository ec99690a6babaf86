#pragma once

// The JSON-RPC 2.0 envelope: reading requests and writing answers and notifications. Knows nothing of the methods.

#include "rulvo_rpc/error.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rulvo_standin::rpc {

// The standard JSON-RPC 2.0 error codes, and the one we use for domain failures.
enum class StdCode : std::int32_t {
    parse_error = -32700,
    invalid_request = -32600,
    method_not_found = -32601,
    invalid_params = -32602,
    internal_error = -32603,
    domain = -32000,
};

// A protocol-level failure: unknown method, bad parameters and the like.
struct ProtocolError {
    StdCode code = StdCode::internal_error;
    std::string message;
};

// What a method answers when it fails: a protocol error or a domain failure carried as `data`.
using Failure = std::variant<ProtocolError, rulvo_rpc::error::TunnelError>;

struct Request {
    std::string method;
    boost::json::array params;  // positional; empty when the request had none
    // Absent for a notification, which gets no answer.
    std::optional<boost::json::value> id;
};

// A text that failed to be a request, with the id to answer under when one could be found.
struct BadRequest {
    ProtocolError error;
    boost::json::value id;  // null when unknown
};

[[nodiscard]] std::variant<Request, BadRequest> parse_request(std::string_view text);

[[nodiscard]] std::string result_text(const boost::json::value& id, std::string_view result_json);
[[nodiscard]] std::string error_text(const boost::json::value& id, const Failure& failure);
// One item of a subscription; `item_json` is already compact JSON.
[[nodiscard]] std::string notification_text(std::string_view method, std::uint64_t subscription,
                                            std::string_view item_json);

[[nodiscard]] ProtocolError invalid_params(std::string_view why);

}  // namespace rulvo_standin::rpc
