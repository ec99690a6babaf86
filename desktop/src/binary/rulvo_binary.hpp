#pragma once
// The daemon executable, shipped beside the application's own.

#include <expected>
#include <filesystem>

#include "rulvo_rpc/error.hpp"

namespace rulvo_desktop_lib::binary {

// The file "rulvo" in the folder of the running executable, when it is a regular file (links followed); otherwise
// `not_found`. Asks the file system anew on every call.
[[nodiscard]] std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> rulvo_binary();

// The same rule beside a given executable path; `rulvo_binary` applies it to the running executable.
[[nodiscard]] std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> rulvo_binary_beside(
    const std::filesystem::path& executable);

}  // namespace rulvo_desktop_lib::binary
