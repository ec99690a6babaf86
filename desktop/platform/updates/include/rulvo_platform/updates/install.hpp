#pragma once
// Installing a gzip tar archive as the application's folder: unpacked safely beside it, then swapped in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace rulvo_platform::updates {

struct InstallSettings {
    std::filesystem::path app_dir;  // the folder the running application was started from
    std::string executable;         // the file the archive must hold at its top level
    std::uint64_t max_unpacked = 2ull * 1024 * 1024 * 1024;
    std::uint64_t max_entries = 100000;
};

// Unpacks `archive` into a new folder beside `dir`'s place. Entries must be relative, without "..", and links must
// stay inside the tree; anything else (devices, hard links) is refused. The folder is removed on failure.
[[nodiscard]] std::expected<void, std::string> unpack(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& dir, std::uint64_t max_unpacked,
                                                      std::uint64_t max_entries);

// Unpacks into a staging folder beside app_dir and swaps it with app_dir in one rename; on any failure app_dir is
// left as it was.
[[nodiscard]] std::expected<void, std::string> install_archive(std::span<const std::uint8_t> archive,
                                                               const InstallSettings& settings);

}  // namespace rulvo_platform::updates
