#pragma once

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace rulvo_rpc::socket {

// The handshake header that names the caller.
inline constexpr std::string_view client_header_name = "x-rulvo-client";

// The caller's identity as compact JSON, the value of the client header.
[[nodiscard]] std::expected<std::string, error::TunnelError> client_header_value(const types::ClientInfo& client);

// Whether `value` may travel as an HTTP header value: no byte below 0x20 but tab, and no 0x7F.
[[nodiscard]] bool is_valid_header_value(std::string_view value) noexcept;

// The refusal of a value that may not travel as a header: `usage`, "invalid client name: failed to parse header value".
[[nodiscard]] std::expected<void, error::TunnelError> check_header_value(std::string_view value);

} // namespace rulvo_rpc::socket
