/*
 * Locates the daemon executable named "rulvo" in the running program's folder. Every failure gives
 * the same not_found error, which carries a build hint.
 */
#include "binary/rulvo_binary.hpp"

#include <system_error>

namespace rulvo_desktop_lib::binary {

namespace fs = std::filesystem;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

namespace {

TunnelError not_found() {
    TunnelError error = TunnelError::make(ErrorCode::NotFound, "The bundled rulvo binary was not found");
    error.hint = "Build it with `cmake --build --preset dev --target rulvo-bundle`.";
    return error;
}

}  // namespace

std::expected<fs::path, TunnelError> rulvo_binary_beside(const fs::path& executable) {
    // A bare name such as "app" has no folder to look in.
    if (!executable.has_parent_path()) return std::unexpected(not_found());
    fs::path candidate = executable.parent_path() / "rulvo";
    std::error_code ec;
    // Links followed; neither the permission to run nor the contents are looked at.
    if (!fs::is_regular_file(candidate, ec)) return std::unexpected(not_found());
    return candidate;
}

std::expected<fs::path, TunnelError> rulvo_binary() {
    std::error_code ec;
    // Resolves the running executable through the Linux /proc/self/exe link; when that link cannot
    // be read, the daemon counts as not found.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(not_found());
    return rulvo_binary_beside(self);
}

}  // namespace rulvo_desktop_lib::binary
