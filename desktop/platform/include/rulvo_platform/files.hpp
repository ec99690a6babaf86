#pragma once
// Files the application writes for the user: whole or not at all.
#include <cstdint>
#include <filesystem>
#include <span>

#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

// Writes `bytes` to `path` through a temporary file beside it, flushed and then renamed over it, so a full disk or a
// crash leaves the earlier file as it was and nothing half-written. The new file is made with its final mode: that of
// the file it replaces when the user owns it, else a new file's, as far as the umask allows. A symbolic link of the
// user's own stays a link and its target gets the bytes; a link that another user made is refused and nothing is
// written, for in a folder others can write it could point at any file of the user's.
Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace rulvo_platform
