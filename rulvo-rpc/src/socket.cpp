/*
 * Builds local socket addresses as either a filesystem path or a namespaced name, and turns them
 * into a LocalSocketName after refusing NUL bytes. It also encodes ClientInfo as JSON for a header
 * value and checks header values for control characters.
 */
#include "rulvo_rpc/socket.hpp"

#include "rulvo_rpc/json/api.hpp"

namespace rulvo_rpc::socket {

SocketAddress SocketAddress::at_path(std::filesystem::path path) {
    SocketAddress address;
    address.m_form = Form::path;
    address.m_path = std::move(path);
    return address;
}

SocketAddress SocketAddress::in_namespace(std::string name) {
    SocketAddress address;
    address.m_form = Form::namespaced;
    address.m_name = std::move(name);
    return address;
}

std::expected<LocalSocketName, SocketNameError> SocketAddress::to_name() const {
    // The path form uses the native byte string of the path, so both forms get the same check for
    // an embedded NUL, and the name is built from that view.
    const std::string_view bytes = m_form == Form::path ? std::string_view(m_path.native()) : std::string_view(m_name);
    if (bytes.find('\0') != std::string_view::npos)
        return std::unexpected(SocketNameError{"socket name must not contain a NUL byte"});
    return LocalSocketName{m_form == Form::path ? LocalSocketName::Kind::filesystem : LocalSocketName::Kind::namespaced,
                           bytes};
}

std::expected<std::string, error::TunnelError> client_header_value(const types::ClientInfo& client) {
    // The writer cannot fail for this record: an enumeration and a text.
    return json::to_json(client);
}

// Refuses control bytes other than tab, and DEL; bytes from 0x80 up and an empty value pass.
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

}  // namespace rulvo_rpc::socket
