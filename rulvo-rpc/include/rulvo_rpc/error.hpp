#pragma once

#include "rulvo_rpc/json/declare.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace rulvo_rpc::error {

inline constexpr std::string_view module_path = "rulvo_rpc::error";

// Stable machine-readable codes; only ever added to.
enum class ErrorCode : std::uint8_t {
    Usage,
    NotFound,
    AlreadyExists,
    DaemonDown,
    TokenRevoked,
    MissingPermission,
    NoAccount,
    Conflict,
    CloudflaredMissing,
    Cloudflared,
    RateLimited,
    OriginUnreachable,
    Network,
    CloudflareApi,
    Internal,
};

// A JSON-RPC error object as the daemon sent it. `data` is the raw JSON text of its data member, when there is one.
struct RpcErrorObject {
    std::int64_t code = 0;
    std::string message;
    std::optional<std::string> data;
};

// A failure of the JSON-RPC client, by kind; `text()` is the client's own wording of it.
class ClientFailure {
public:
    enum class Kind : std::uint8_t {
        call,                     // the daemon answered with an error object
        transport,                // the socket or WebSocket under the client failed
        restart_needed,           // the connection task has ended; the client must be rebuilt
        parse_error,              // the result does not read as the expected type
        request_timeout,          // no answer within the request time limit
        invalid_subscription_id,  // a subscription id the client does not know
        invalid_request_id,       // a request id not pending, already taken or invalid
        custom,                   // any other failure, as free text
        not_implemented,          // an operation the client does not offer
        empty_batch_request,      // a batch without requests
        registered_method,        // a method or subscription name registered twice, or not registered
        service_disconnect,       // the client's request service has gone
    };

    enum class RequestIdProblem : std::uint8_t { not_pending, occupied, invalid };
    enum class MethodProblem : std::uint8_t { already_registered, subscribe_equals_unsubscribe, not_registered };

    static ClientFailure call(RpcErrorObject error_object);
    static ClientFailure transport(std::string text);
    static ClientFailure restart_needed(std::string_view cause);
    static ClientFailure parse_error(std::string_view reader_error);
    static ClientFailure request_timeout();
    static ClientFailure invalid_subscription_id();
    static ClientFailure invalid_request_id(RequestIdProblem problem, std::string_view id);
    static ClientFailure custom(std::string_view text);
    static ClientFailure not_implemented();
    static ClientFailure empty_batch_request();
    static ClientFailure registered_method(MethodProblem problem, std::string_view name);
    static ClientFailure service_disconnect();

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    // Present for Kind::call.
    [[nodiscard]] const std::optional<RpcErrorObject>& error_object() const noexcept { return m_error_object; }

private:
    ClientFailure(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    std::string m_text;
    std::optional<RpcErrorObject> m_error_object;
};

// The one error type every daemon method returns.
struct TunnelError {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> account;

    // `daemon_down` with "rulvo daemon is not reachable: {cause}" and the hint "rulvo daemon start".
    static TunnelError daemon_down(std::string_view cause);
    // A JSON-RPC client failure: an error object whose data reads as a TunnelError is that record; the rest is
    // `daemon_down` (transport, ended connection) or `internal` with the client's text.
    static TunnelError from(const ClientFailure& failure);
    // A plain record with a code and message.
    static TunnelError make(ErrorCode code, std::string message);

    // The error value of a failed UI command: an object whose keys come out in byte order, empty fields left out.
    [[nodiscard]] boost::json::value into() const;

    friend bool operator==(const TunnelError&, const TunnelError&) = default;
};

constexpr auto json_declaration(std::type_identity<ErrorCode>) {
    using E = ErrorCode;
    return json::enumeration<E>(
        module_path, "ErrorCode",
        "Stable machine-readable error codes. Shared by the CLI (`--json`, exit codes), MCP tool\n"
        "results and the desktop app. Codes are only ever added.",
        {
            {E::Usage, "Usage", "usage"},
            {E::NotFound, "NotFound", "not_found"},
            {E::AlreadyExists, "AlreadyExists", "already_exists"},
            {E::DaemonDown, "DaemonDown", "daemon_down"},
            {E::TokenRevoked, "TokenRevoked", "token_revoked"},
            {E::MissingPermission, "MissingPermission", "missing_permission"},
            {E::NoAccount, "NoAccount", "no_account"},
            {E::Conflict, "Conflict", "conflict"},
            {E::CloudflaredMissing, "CloudflaredMissing", "cloudflared_missing"},
            {E::Cloudflared, "Cloudflared", "cloudflared"},
            {E::RateLimited, "RateLimited", "rate_limited"},
            {E::OriginUnreachable, "OriginUnreachable", "origin_unreachable"},
            {E::Network, "Network", "network"},
            {E::CloudflareApi, "CloudflareApi", "cloudflare_api"},
            {E::Internal, "Internal", "internal"},
        });
}

constexpr auto json_declaration(std::type_identity<TunnelError>) {
    return json::record<TunnelError>(
               module_path, "TunnelError", "The one error type every daemon method returns.",
               json::field("code", &TunnelError::code), json::field("message", &TunnelError::message),
               json::field("hint", &TunnelError::hint, "Next action for a person, for example `rulvo keys add`."),
               json::field("account", &TunnelError::account,
                           "API key (or Cloudflare account) the error concerns, if any."))
        .without_case_marker();
}

}  // namespace rulvo_rpc::error
