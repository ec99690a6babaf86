#include "rulvo_rpc/socket.hpp"

#include "rulvo_rpc/json/api.hpp"

namespace rulvo_rpc::socket {

std::expected<std::string, error::TunnelError> client_header_value(const types::ClientInfo& client) {
    // The writer cannot fail for this record: an enumeration and a text.
    return json::to_json(client);
}

bool is_valid_header_value(std::string_view value) noexcept {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

std::expected<void, error::TunnelError> check_header_value(std::string_view value) {
    if (is_valid_header_value(value)) return {};
    return std::unexpected(
        error::TunnelError::make(error::ErrorCode::Usage, "invalid client name: failed to parse header value"));
}

} // namespace rulvo_rpc::socket
