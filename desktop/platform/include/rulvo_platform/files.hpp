#pragma once
// Files the application writes for the user: whole or not at all.
#include <cstdint>
#include <filesystem>
#include <span>

#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

// Writes `bytes` to `path` through a temporary file beside it, flushed and then renamed over it, so a full disk or a
// crash leaves the earlier file as it was and nothing half-written. A file that exists keeps its mode, a new one gets
// the umask's; a symbolic link stays a link and its target gets the bytes.
Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace rulvo_platform
