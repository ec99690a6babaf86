#pragma once
// Installing a gzip tar archive as the application's folder: unpacked safely beside it, then swapped in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rulvo_platform::updates {

// Runs a program (argv) with administrator rights; the text of why not, or of its failure.
using Elevate = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;

struct InstallSettings {
    std::filesystem::path app_dir;  // the folder the running application was started from
    std::string executable;         // the file the archive must hold at its top level
    std::uint64_t max_unpacked = 2ull * 1024 * 1024 * 1024;
    std::uint64_t max_entries = 100000;
    // Used when the folder holding the application is not ours to write; none means such an install fails.
    Elevate elevate;
};

// Unpacks `archive` into a new folder beside `dir`'s place. Entries must be relative, without "..", and links must
// stay inside the tree; anything else (devices, hard links) is refused. The folder is removed on failure.
[[nodiscard]] std::expected<void, std::string> unpack(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& dir, std::uint64_t max_unpacked,
                                                      std::uint64_t max_entries);

// Unpacks into a staging folder beside app_dir and swaps it with app_dir in one rename; on any failure app_dir is
// left as it was. Where app_dir's folder is not writable, install_archive_elevated does the work instead.
[[nodiscard]] std::expected<void, std::string> install_archive(std::span<const std::uint8_t> archive,
                                                               const InstallSettings& settings);

// The install with administrator rights: the archive is unpacked and checked in a private folder, then one fixed
// script, given the paths as its arguments only, copies it beside app_dir and swaps it in, moving the old folder
// back when the swap fails.
[[nodiscard]] std::expected<void, std::string> install_archive_elevated(std::span<const std::uint8_t> archive,
                                                                        const InstallSettings& settings);

}  // namespace rulvo_platform::updates
