#pragma once
// Installing a gzip tar archive into the application's folder: unpacked safely inside it, then each entry the
// release holds put in place by a rename. Nothing else in the folder is touched.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_platform::updates {

// Runs a program (argv) with administrator rights; the text of why not, or of its failure.
using Elevate = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;

struct InstallSettings {
    std::filesystem::path app_dir;  // the folder the running application was started from
    std::string executable;         // the file the archive must hold at its top level
    std::uint64_t max_unpacked = 2ull * 1024 * 1024 * 1024;
    std::uint64_t max_entries = 100000;
    // Used when the application folder is not ours to write; none means such an install fails.
    Elevate elevate;
    // Asked before each change to the application folder (the entry's path); a failure stops the install there and
    // takes back what was done. Tests fail the n-th change with it.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> before_change;
};

// Unpacks `archive` into a new folder beside `dir`'s place. Entries must be relative, without "..", and links must
// stay inside the tree; anything else (devices, hard links) is refused. The folder is removed on failure.
[[nodiscard]] std::expected<void, std::string> unpack(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& dir, std::uint64_t max_unpacked,
                                                      std::uint64_t max_entries);

// Unpacks into a staging folder inside app_dir, then puts each entry of the release in place of the entry of that
// name (folders are merged, never replaced), each by one rename; on any failure every change is taken back. Files
// of app_dir that the release does not hold stay as they are. A release whose executable is missing or not
// executable, or that would put a file where app_dir has a folder (or the other way round), is refused before
// anything changes. Where app_dir is not writable, install_archive_elevated does the work instead.
[[nodiscard]] std::expected<void, std::string> install_archive(std::span<const std::uint8_t> archive,
                                                               const InstallSettings& settings);

// The install with administrator rights: the archive is unpacked and checked in a private folder, then one fixed
// script, given the paths and the release's entries as its arguments only, copies it into app_dir and puts the same
// entries in place the same way, taking every change back when one fails.
[[nodiscard]] std::expected<void, std::string> install_archive_elevated(std::span<const std::uint8_t> archive,
                                                                        const InstallSettings& settings);

// The fixed script install_archive_elevated runs as /bin/sh -c with $0 "rulvo-update": the one text that may be
// granted administrator rights for an update.
[[nodiscard]] std::string_view elevated_install_script();

}  // namespace rulvo_platform::updates
