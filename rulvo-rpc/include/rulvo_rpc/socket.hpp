#pragma once

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace rulvo_rpc::socket {

// A local-socket name ready to connect to; it borrows the bytes of the address it came from.
struct LocalSocketName {
    enum class Kind : std::uint8_t { filesystem, namespaced };

    Kind kind = Kind::filesystem;
    std::string_view bytes;
};

// Why an address has no local-socket name.
struct SocketNameError {
    std::string message;
};

// Where a daemon listens: a filesystem path (the only form we produce) or a name in the local-socket namespace.
class SocketAddress {
public:
    enum class Form : std::uint8_t { path, namespaced };

    [[nodiscard]] static SocketAddress at_path(std::filesystem::path path);
    [[nodiscard]] static SocketAddress in_namespace(std::string name);

    [[nodiscard]] Form form() const noexcept { return m_form; }
    // The path of the path form; empty for the namespaced form.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }
    // The name of the namespaced form; empty for the path form.
    [[nodiscard]] const std::string& name() const noexcept { return m_name; }

    // The name to connect to. A NUL byte cannot travel in a socket address, so it is refused here.
    [[nodiscard]] std::expected<LocalSocketName, SocketNameError> to_name() const;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;

private:
    Form m_form = Form::path;
    std::filesystem::path m_path;
    std::string m_name;
};

// The handshake header that names the caller.
inline constexpr std::string_view client_header_name = "x-rulvo-client";

// The caller's identity as compact JSON, the value of the client header.
[[nodiscard]] std::expected<std::string, error::TunnelError> client_header_value(const types::ClientInfo& client);

// Whether `value` may travel as an HTTP header value: no byte below 0x20 but tab, and no 0x7F.
[[nodiscard]] bool is_valid_header_value(std::string_view value) noexcept;

// The refusal of a value that may not travel as a header: `usage`, "invalid client name: failed to parse header value".
[[nodiscard]] std::expected<void, error::TunnelError> check_header_value(std::string_view value);

}  // namespace rulvo_rpc::socket
