#pragma once

// Creating the daemon's folders and files with the modes we mean, whatever the umask of whoever started it.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace rulvo_standin {

// Creates the folder and its missing ancestors, each with `mode`. Folders that exist are left as they are.
[[nodiscard]] std::expected<void, std::string> make_folders(const std::filesystem::path& folder, mode_t mode = 0700);

// A folder only we may enter: created as above, made 0700 when it was not, and refused when it is not a folder or
// belongs to another user.
[[nodiscard]] std::expected<void, std::string> private_folder(const std::filesystem::path& folder);

// Replaces the file's contents; a file it creates gets `mode`.
[[nodiscard]] std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view text,
                                                          mode_t mode);

}  // namespace rulvo_standin
