/*
 * Turns incoming message text into a Request or a BadRequest, and formats the JSON-RPC 2.0 answers
 * and notifications the daemon sends. parse_request checks, in order, the JSON itself, the
 * top-level shape, the id, the version, the method and the params, and stops at the first problem.
 * The formatting functions build text with fmt and expect result and item payloads that are
 * already serialized JSON. A failure is either a protocol error or a domain TunnelError, and
 * error_text chooses the code and data for each.
 */
#include "rpc.hpp"

#include "rulvo_rpc/json/api.hpp"

#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace rulvo_standin::rpc {
namespace {

// Deep enough for every record of the protocol; a hostile nesting is refused before it costs anything.
constexpr std::size_t max_depth = 64;

bool is_valid_id(const boost::json::value& id) { return id.is_string() || id.is_number() || id.is_null(); }

// Built in place in the result: a BadRequest temporary moved into the variant trips GCC 12's -Wmaybe-uninitialized
// at -O3 on the string it moved from.
std::variant<Request, BadRequest> bad_request(ProtocolError error, const boost::json::value& id = nullptr) {
    std::variant<Request, BadRequest> result(std::in_place_type<BadRequest>);
    auto& bad = std::get<BadRequest>(result);
    bad.error = std::move(error);
    bad.id = id;
    return result;
}

}  // namespace

ProtocolError invalid_params(std::string_view why) {
    return {StdCode::invalid_params, fmt::format("Invalid params: {}", why)};
}

std::variant<Request, BadRequest> parse_request(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = max_depth;
    boost::system::error_code ec;
    // The depth limit makes nesting beyond 64 levels a parse error instead of a deeply nested
    // value.
    boost::json::value parsed = boost::json::parse(text, ec, {}, options);
    if (ec) return bad_request({StdCode::parse_error, fmt::format("Parse error: {}", ec.message())});

    if (parsed.is_array()) return bad_request({StdCode::invalid_request, "Invalid Request: batches are not supported"});
    auto* object = parsed.if_object();
    if (!object) return bad_request({StdCode::invalid_request, "Invalid Request: not an object"});

    // The id is read before the other members, so every later refusal can echo it; a refusal of
    // the id itself carries null.
    boost::json::value id = nullptr;
    const auto* id_member = object->if_contains("id");
    if (id_member) {
        if (!is_valid_id(*id_member))
            return bad_request({StdCode::invalid_request, "Invalid Request: id must be a string, a number or null"});
        id = *id_member;
    }
    const auto* version = object->if_contains("jsonrpc");
    if (!version || !version->is_string() || version->get_string() != "2.0")
        return bad_request({StdCode::invalid_request, "Invalid Request: jsonrpc must be \"2.0\""}, id);
    const auto* method = object->if_contains("method");
    if (!method || !method->is_string())
        return bad_request({StdCode::invalid_request, "Invalid Request: method must be a string"}, id);

    Request request;
    request.method = std::string(method->get_string());
    // params may be absent, which leaves the default. An object gets the invalid-params error,
    // while a string or number is an invalid request.
    if (const auto* params = object->if_contains("params")) {
        if (params->is_object())
            return bad_request(invalid_params("positional parameters expected, not an object"), id);
        if (!params->is_array()) return bad_request({StdCode::invalid_request, "Invalid Request: params"}, id);
        request.params = params->get_array();
    }
    // request.id is assigned only when the message had an id member, including an explicit null.
    if (id_member) request.id = std::move(id);
    return request;
}

// result_json is placed as is, so it must already be JSON text, such as null or a serialized
// record.
std::string result_text(const boost::json::value& id, std::string_view result_json) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", boost::json::serialize(id), result_json);
}

namespace {

std::string error_text(const boost::json::value& id, const rulvo_rpc::error::TunnelError& error, StdCode code) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{},"data":{}}}}})",
                       boost::json::serialize(id), static_cast<int>(code),
                       boost::json::serialize(boost::json::value(error.message)), rulvo_rpc::json::to_json(error));
}

}  // namespace

// Domain errors go out with the domain code and the error as data. Invalid params keep their
// standard code but also carry a Usage TunnelError built from the message, as data a client can
// show. Every other protocol error has only a code and a message, with no data.
std::string error_text(const boost::json::value& id, const Failure& failure) {
    if (const auto* domain = std::get_if<rulvo_rpc::error::TunnelError>(&failure))
        return error_text(id, *domain, StdCode::domain);
    const auto& protocol = std::get<ProtocolError>(failure);
    // Parameters that do not read are the caller's mistake, told in the daemon's words for a client to show.
    if (protocol.code == StdCode::invalid_params)
        return error_text(id, rulvo_rpc::error::TunnelError::make(rulvo_rpc::error::ErrorCode::Usage, protocol.message),
                          protocol.code);
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}}}}})", boost::json::serialize(id),
                       static_cast<int>(protocol.code), boost::json::serialize(boost::json::value(protocol.message)));
}

// subscription and item_json fill the params object as its subscription number and result;
// item_json is inserted unchanged.
std::string notification_text(std::string_view method, std::uint64_t subscription, std::string_view item_json) {
    return fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{{"subscription":{},"result":{}}}}})", method,
                       subscription, item_json);
}

}  // namespace rulvo_standin::rpc
