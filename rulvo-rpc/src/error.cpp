/*
 * Builds the library's error values: each ClientFailure factory pairs a Kind with a fixed or
 * formatted message, and the TunnelError factories fill a code, a message, an optional hint and an
 * optional account. TunnelError::from turns a client-side failure into a tunnel error, preferring
 * a record the daemon sent in a call's error data, and into writes a tunnel error as a JSON object
 * that leaves out absent optional fields.
 */
#include "rulvo_rpc/error.hpp"

#include "rulvo_rpc/json/codec.hpp"

#include <fmt/format.h>
#include <boost/json/value.hpp>

RULVO_JSON_INSTANTIATE(rulvo_rpc::error::ErrorCode);
RULVO_JSON_INSTANTIATE(rulvo_rpc::error::TunnelError);

namespace rulvo_rpc::error {

ClientFailure ClientFailure::call(RpcErrorObject error_object) {
    // The message is copied out before the object is moved into the failure; swapping these two
    // steps would read a moved-from string.
    ClientFailure f(Kind::call, error_object.message);
    f.m_error_object = std::move(error_object);
    return f;
}

ClientFailure ClientFailure::transport(std::string text) { return {Kind::transport, std::move(text)}; }

ClientFailure ClientFailure::restart_needed(std::string_view cause) {
    return {Kind::restart_needed, fmt::format("The background task closed {}; restart required", cause)};
}

ClientFailure ClientFailure::parse_error(std::string_view reader_error) {
    return {Kind::parse_error, fmt::format("Parse error: {}", reader_error)};
}

ClientFailure ClientFailure::request_timeout() { return {Kind::request_timeout, "Request timeout"}; }
ClientFailure ClientFailure::invalid_subscription_id() {
    return {Kind::invalid_subscription_id, "Invalid subscription ID"};
}

// RequestIdProblem::invalid, and any value the switch does not name, falls through to the "is
// invalid" text below.
ClientFailure ClientFailure::invalid_request_id(RequestIdProblem problem, std::string_view id) {
    switch (problem) {
    case RequestIdProblem::not_pending:
        return {Kind::invalid_request_id, fmt::format("request ID={} is not a pending call", id)};
    case RequestIdProblem::occupied:
        return {Kind::invalid_request_id, fmt::format("request ID={} is already occupied by a pending call", id)};
    case RequestIdProblem::invalid: break;
    }
    return {Kind::invalid_request_id, fmt::format("request ID={} is invalid", id)};
}

ClientFailure ClientFailure::custom(std::string_view text) {
    return {Kind::custom, fmt::format("Custom error: {}", text)};
}
ClientFailure ClientFailure::not_implemented() { return {Kind::not_implemented, "Not implemented"}; }
ClientFailure ClientFailure::empty_batch_request() {
    return {Kind::empty_batch_request, "Empty batch request is not allowed"};
}

// MethodProblem::not_registered, and any value the switch does not name, falls through to the "has
// not yet been registered" text below.
ClientFailure ClientFailure::registered_method(MethodProblem problem, std::string_view name) {
    switch (problem) {
    case MethodProblem::already_registered:
        return {Kind::registered_method, fmt::format("Method: {} was already registered", name)};
    case MethodProblem::subscribe_equals_unsubscribe:
        return {Kind::registered_method,
                fmt::format("Cannot use the same method name for subscribe and unsubscribe, used: {}", name)};
    case MethodProblem::not_registered: break;
    }
    return {Kind::registered_method, fmt::format("Method: {} has not yet been registered", name)};
}

ClientFailure ClientFailure::service_disconnect() { return {Kind::service_disconnect, "RPC service disconnected"}; }

// Every daemon_down error carries the start command as its hint and no account. For example, cause
// "timed out" gives the message "rulvo daemon is not reachable: timed out".
TunnelError TunnelError::daemon_down(std::string_view cause) {
    return TunnelError{ErrorCode::DaemonDown, fmt::format("rulvo daemon is not reachable: {}", cause),
                       "rulvo daemon start", std::nullopt};
}

TunnelError TunnelError::make(ErrorCode code, std::string message) {
    return TunnelError{code, std::move(message), std::nullopt, std::nullopt};
}

// Only call, transport and restart_needed are treated specially; every other kind becomes Internal
// with the failure's text unchanged.
TunnelError TunnelError::from(const ClientFailure& failure) {
    switch (failure.kind()) {
    case ClientFailure::Kind::call: {
        // call() stores the error object for this kind, so it is dereferenced here without a
        // check.
        const RpcErrorObject& object = *failure.error_object();
        if (object.data) {
            // The daemon's own record when its data reads; anything else is an internal failure with its message.
            if (auto record = json::read_text<TunnelError>(*object.data)) return std::move(*record);
        }
        return make(ErrorCode::Internal, object.message);
    }
    case ClientFailure::Kind::transport:
    case ClientFailure::Kind::restart_needed: return daemon_down(failure.text());
    default: return make(ErrorCode::Internal, failure.text());
    }
}

// Absent account and hint are left out, so an error built by make() yields only "code" and
// "message".
boost::json::value TunnelError::into() const {
    boost::json::object object;
    if (account) object["account"] = *account;
    object["code"] = json::wire_string(code);
    if (hint) object["hint"] = *hint;
    object["message"] = message;
    return object;
}

}  // namespace rulvo_rpc::error
