#include "rulvo_platform/updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace rulvo_platform::updates {
namespace fs = std::filesystem;
namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// The entry's path inside the tree, or a refusal. An empty result is the tree's own root.
std::expected<std::string, std::string> entry_path(std::string_view path) {
    if (path.starts_with('/'))
        return std::unexpected(fmt::format("the update archive holds an absolute path: {}", path));
    std::string out;
    for (auto part : components(path)) {
        if (part == "..")
            return std::unexpected(fmt::format("the update archive holds a path leaving its folder: {}", path));
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A symbolic link's target, resolved by name from the link's folder, must stay in the tree.
bool link_stays_inside(std::string_view link, std::string_view target) {
    if (target.starts_with('/')) return false;
    auto parts = components(link);
    if (!parts.empty()) parts.pop_back();
    for (auto part : components(target)) {
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    return true;
}

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive failure";
}

std::expected<void, std::string> unpack_into(std::span<const std::uint8_t> bytes, const fs::path& root,
                                             std::uint64_t max_unpacked, std::uint64_t max_entries) {
    ReadArchive in(archive_read_new(), archive_read_free);
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    if (!in || !out) return std::unexpected(std::string("the archive reader could not be set up"));
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Never through a link, never with "..", and no owners or special bits from the archive.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected(fmt::format("the update is not a gzip tar archive: {}", archive_text(in.get())));

    std::uint64_t unpacked = 0;
    std::uint64_t entries = 0;
    std::vector<fs::path> links;
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN)
            return std::unexpected(fmt::format("the update archive cannot be read: {}", archive_text(in.get())));
        if (++entries > max_entries)
            return std::unexpected(fmt::format("the update archive holds more than {} entries", max_entries));
        const char* raw = archive_entry_pathname(entry);
        auto path = entry_path(raw ? raw : "");
        if (!path) return std::unexpected(path.error());
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr)
            return std::unexpected(fmt::format("the update archive holds a hard link: {}", *path));
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return std::unexpected(fmt::format("the update archive holds a special file: {}", *path));
        if (path->empty()) continue;  // the tree's own root
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*path, target))
                return std::unexpected(fmt::format("the update archive holds a link leaving its folder: {}", *path));
            links.push_back(root / *path);
        }
        const fs::path full = root / *path;
        archive_entry_set_pathname(entry, full.c_str());
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0600 | (type == AE_IFDIR ? 0100 : 0));
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return std::unexpected(fmt::format("could not unpack {}: {}", *path, archive_text(out.get())));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int r = archive_read_data_block(in.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK)
                return std::unexpected(fmt::format("the update archive cannot be read: {}", archive_text(in.get())));
            unpacked += size;
            if (unpacked > max_unpacked)
                return std::unexpected(fmt::format("the update archive unpacks to more than {} bytes", max_unpacked));
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return std::unexpected(fmt::format("could not unpack {}: {}", *path, archive_text(out.get())));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return std::unexpected(fmt::format("could not unpack {}: {}", *path, archive_text(out.get())));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return std::unexpected(fmt::format("could not unpack the update: {}", archive_text(out.get())));

    // Links can lead through other links; checked by name above, they are checked again on disk.
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    for (const auto& link : links) {
        const fs::path resolved = fs::weakly_canonical(link, ec);
        auto rel = resolved.lexically_relative(canonical_root);
        if (ec || rel.empty() || *rel.begin() == "..")
            return std::unexpected(fmt::format("the update archive holds a link leaving its folder: {}",
                                               link.lexically_relative(root).string()));
    }
    return {};
}

// $1: the unpacked release, $2: the application folder. The paths travel only as arguments.
constexpr const char* elevated_swap_script = R"(set -eu
src=$1
app=$2
stage=$(mktemp -d "$(dirname -- "$app")/.rulvo-update-XXXXXX")
trap 'rm -rf -- "$stage" "$stage.old"' EXIT
cp -R -- "$src/." "$stage/"
chmod --reference="$app" -- "$stage"
mv -T -- "$app" "$stage.old"
if ! mv -T -- "$stage" "$app"; then
  mv -T -- "$stage.old" "$app"
  exit 1
fi
)";

std::expected<fs::path, std::string> checked_unpack(std::span<const std::uint8_t> archive, const fs::path& dir,
                                                    const InstallSettings& settings) {
    if (auto unpacked = unpack(archive, dir, settings.max_unpacked, settings.max_entries); !unpacked)
        return std::unexpected(unpacked.error());
    std::error_code ec;
    const auto executable = fs::symlink_status(dir / settings.executable, ec);
    if (ec || !fs::is_regular_file(executable)) {
        fs::remove_all(dir, ec);
        return std::unexpected(fmt::format("the update archive holds no {}", settings.executable));
    }
    return dir;
}

// The application's folder with every link resolved, so its parent is where it really lives.
std::expected<fs::path, std::string> installed_folder(const InstallSettings& settings) {
    std::error_code ec;
    fs::path app_dir = fs::canonical(settings.app_dir, ec);
    if (ec)
        return std::unexpected(
            fmt::format("the application folder {} cannot be found: {}", settings.app_dir.string(), ec.message()));
    return app_dir;
}

}  // namespace

std::expected<void, std::string> unpack(std::span<const std::uint8_t> archive, const fs::path& dir,
                                        std::uint64_t max_unpacked, std::uint64_t max_entries) {
    auto unpacked = unpack_into(archive, dir, max_unpacked, max_entries);
    if (!unpacked) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return unpacked;
}

std::expected<void, std::string> install_archive(std::span<const std::uint8_t> archive,
                                                 const InstallSettings& settings) {
    std::error_code ec;
    const auto found = installed_folder(settings);
    if (!found) return std::unexpected(found.error());
    const fs::path& app_dir = *found;
    // Beside the application, so the swap is one rename on one file system.
    std::string pattern = (app_dir.parent_path() / ("." + app_dir.filename().string() + ".update-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        const int e = errno;
        if ((e == EACCES || e == EPERM) && settings.elevate) return install_archive_elevated(archive, settings);
        return std::unexpected(
            fmt::format("the application folder {} cannot be replaced: {}", app_dir.string(), std::strerror(e)));
    }
    const fs::path staging = pattern;
    auto cleanup = [&] { fs::remove_all(staging, ec); };

    if (auto unpacked = checked_unpack(archive, staging, settings); !unpacked) return std::unexpected(unpacked.error());
    fs::permissions(staging, fs::status(app_dir).permissions(), ec);

    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, app_dir.c_str(), RENAME_EXCHANGE) != 0) {
        const int exchange_error = errno;
        // File systems without an atomic exchange: move the old folder aside, the new one in, and back on failure.
        if (exchange_error != EINVAL && exchange_error != ENOSYS) {
            cleanup();
            return std::unexpected(fmt::format("the application folder {} cannot be replaced: {}", app_dir.string(),
                                               std::strerror(exchange_error)));
        }
        const fs::path aside = staging.string() + ".old";
        if (rename(app_dir.c_str(), aside.c_str()) != 0) {
            const int e = errno;
            cleanup();
            return std::unexpected(
                fmt::format("the application folder {} cannot be replaced: {}", app_dir.string(), std::strerror(e)));
        }
        if (rename(staging.c_str(), app_dir.c_str()) != 0) {
            const int e = errno;
            (void)rename(aside.c_str(), app_dir.c_str());
            cleanup();
            return std::unexpected(
                fmt::format("the application folder {} cannot be replaced: {}", app_dir.string(), std::strerror(e)));
        }
        fs::remove_all(aside, ec);
        return {};
    }
    // The staging name now holds the old version.
    cleanup();
    return {};
}

std::expected<void, std::string> install_archive_elevated(std::span<const std::uint8_t> archive,
                                                          const InstallSettings& settings) {
    std::error_code ec;
    const auto found = installed_folder(settings);
    if (!found) return std::unexpected(found.error());
    const fs::path& app_dir = *found;
    if (!settings.elevate)
        return std::unexpected(
            fmt::format("the application folder {} cannot be replaced without administrator rights", app_dir.string()));
    // Ours alone until the script copies it: nobody else can change the release between the checks and the copy.
    std::string pattern = (fs::temp_directory_path(ec) / "rulvo-update-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::unexpected(fmt::format("the update cannot be unpacked: {}", std::strerror(errno)));
    const fs::path root = pattern;
    const fs::path release = root / "release";
    fs::create_directory(release, ec);
    auto unpacked = checked_unpack(archive, release, settings);
    std::expected<void, std::string> result;
    if (!unpacked) {
        result = std::unexpected(unpacked.error());
    } else {
        result = settings.elevate(
            {"/bin/sh", "-c", elevated_swap_script, "rulvo-update", release.string(), app_dir.string()});
        if (!result)
            result = std::unexpected(
                fmt::format("the application folder {} cannot be replaced: {}", app_dir.string(), result.error()));
    }
    fs::remove_all(root, ec);
    return result;
}

}  // namespace rulvo_platform::updates
