#include "rulvo_platform/updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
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

// Where an install keeps its work inside the application folder; no release may use the name.
constexpr std::string_view staging_prefix = ".rulvo-update-";

// $1: the unpacked release, $2: the application folder, then the release's entries in order, a folder's with a
// trailing "/". Only those entries are put in place, each by a rename, and everything done is undone when one fails;
// whatever else the folder holds is never touched. The paths travel only as arguments.
constexpr const char* elevated_install_script_text = R"(set -u
src=$1
app=$2
shift 2
for entry in "$@"; do
  case $entry in
  */) dest=$app/${entry%/}
    if [ -L "$dest" ] || { [ -e "$dest" ] && [ ! -d "$dest" ]; }; then
      echo "the application folder holds $dest where the update has a folder" >&2
      exit 1
    fi ;;
  *) dest=$app/$entry
    if [ -d "$dest" ] && [ ! -L "$dest" ]; then
      echo "the application folder holds the folder $dest where the update has a file" >&2
      exit 1
    fi ;;
  esac
done
stage=$(/bin/mktemp -d -- "$app/.rulvo-update-XXXXXX") || exit 1
trap '/bin/rm -rf -- "$stage"' EXIT
/bin/mkdir -- "$stage/old" "$stage/made" || exit 1
/bin/cp -R -- "$src" "$stage/new" || exit 1
# Walks back from entry $i: a file moved aside goes back, one moved in goes, a folder made goes.
undo() {
  while [ "$i" -gt 0 ]; do
    eval "entry=\${$i}"
    case $entry in
    */) if [ -e "$stage/made/$i" ]; then /bin/rmdir -- "$app/${entry%/}"; fi ;;
    *) if [ -e "$stage/old/$i" ] || [ -L "$stage/old/$i" ]; then
         /bin/mv -fT -- "$stage/old/$i" "$app/$entry"
       elif [ ! -e "$stage/new/$entry" ] && [ ! -L "$stage/new/$entry" ]; then
         /bin/rm -f -- "$app/$entry"
       fi ;;
    esac
    i=$((i - 1))
  done
}
i=0
for entry in "$@"; do
  i=$((i + 1))
  case $entry in
  */) dest=$app/${entry%/}
    if [ -L "$dest" ]; then undo "$@"; exit 1; fi
    if [ ! -d "$dest" ]; then
      if ! /bin/mkdir -- "$dest"; then undo "$@"; exit 1; fi
      : >"$stage/made/$i"
    fi ;;
  *) dest=$app/$entry
    if [ -e "$dest" ] || [ -L "$dest" ]; then
      if ! /bin/mv -T -- "$dest" "$stage/old/$i"; then undo "$@"; exit 1; fi
    fi
    if ! /bin/mv -T -- "$stage/new/$entry" "$dest"; then undo "$@"; exit 1; fi ;;
  esac
done
)";

// One entry of a release, relative to its top; a folder comes before what it holds.
struct ReleaseEntry {
    std::string path;
    bool folder = false;
};

std::string errno_text(int e) { return std::strerror(e); }

// Lists `root` depth first, each folder sorted by name, never through a link.
void list_release(const fs::path& root, const std::string& prefix, std::vector<ReleaseEntry>& out) {
    std::vector<fs::directory_entry> children;
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(root / prefix, ec)) children.push_back(child);
    std::ranges::sort(children, {}, [](const fs::directory_entry& e) { return e.path().filename().string(); });
    for (const auto& child : children) {
        const std::string path = (prefix.empty() ? "" : prefix + "/") + child.path().filename().string();
        const bool folder = child.is_directory(ec) && !child.is_symlink(ec);
        out.push_back({path, folder});
        if (folder) list_release(root, path, out);
    }
}

// Refuses a release that would put a file where the application folder has a folder, or a folder where it has
// anything else, before anything is changed.
std::expected<void, std::string> check_plan(const std::vector<ReleaseEntry>& entries, const fs::path& app_dir) {
    for (const auto& entry : entries) {
        if (entry.path.starts_with(staging_prefix))
            return std::unexpected(fmt::format("the update archive holds a name the install uses: {}", entry.path));
        std::error_code ec;
        const auto there = fs::symlink_status(app_dir / entry.path, ec);
        if (!fs::exists(there)) continue;
        if (entry.folder && !fs::is_directory(there))
            return std::unexpected(fmt::format("the application folder holds {} where the update has a folder",
                                               (app_dir / entry.path).string()));
        if (!entry.folder && fs::is_directory(there))
            return std::unexpected(fmt::format("the application folder holds the folder {} where the update has a file",
                                               (app_dir / entry.path).string()));
    }
    return {};
}

// One change made to the application folder and how to take it back: the old entry, when there was one, is at
// `old`; otherwise the new entry (or the folder made for it) goes.
struct Change {
    fs::path dest;
    std::optional<fs::path> old;
    bool folder = false;
};

// Takes back `done`, newest first; the text of anything that could not be taken back.
std::string undo(std::vector<Change>& done) {
    std::string failures;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        int r = 0;
        if (it->old) {
            r = rename(it->old->c_str(), it->dest.c_str());
        } else {
            r = it->folder ? rmdir(it->dest.c_str()) : unlink(it->dest.c_str());
        }
        if (r != 0) failures += fmt::format("; {} could not be restored: {}", it->dest.string(), errno_text(errno));
    }
    done.clear();
    return failures;
}

// Puts the release unpacked at `release` into `app_dir` entry by entry, each existing entry swapped out by one
// rename and kept in `aside` until the end; on a failure every change is taken back.
std::expected<void, std::string> put_in_place(const fs::path& release, const fs::path& aside,
                                              const std::vector<ReleaseEntry>& entries, const fs::path& app_dir,
                                              const InstallSettings& settings) {
    std::vector<Change> done;
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        return std::unexpected(
            fmt::format("the application folder {} cannot be updated: {}{}", app_dir.string(), text, undo(done)));
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const fs::path from = release / entry.path;
        const fs::path dest = app_dir / entry.path;
        if (settings.before_change)
            if (auto allowed = settings.before_change(dest); !allowed) return fail(allowed.error());
        std::error_code ec;
        const auto there = fs::symlink_status(dest, ec);
        if (entry.folder) {
            if (fs::is_directory(there)) continue;
            if (mkdir(dest.c_str(), 0700) != 0) return fail(fmt::format("{}: {}", dest.string(), errno_text(errno)));
            done.push_back({dest, std::nullopt, true});
            fs::permissions(dest, fs::status(from, ec).permissions(), ec);
            continue;
        }
        if (!fs::exists(there)) {
            if (rename(from.c_str(), dest.c_str()) != 0)
                return fail(fmt::format("{}: {}", dest.string(), errno_text(errno)));
            done.push_back({dest, std::nullopt, false});
            continue;
        }
        // One atomic exchange leaves the old entry where the new one was.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) == 0) {
            done.push_back({dest, from, false});
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) return fail(fmt::format("{}: {}", dest.string(), errno_text(errno)));
        // File systems without the exchange: the old entry aside first, then the new one in.
        const fs::path old = aside / std::to_string(i);
        if (rename(dest.c_str(), old.c_str()) != 0)
            return fail(fmt::format("{}: {}", dest.string(), errno_text(errno)));
        done.push_back({dest, old, false});
        if (rename(from.c_str(), dest.c_str()) != 0)
            return fail(fmt::format("{}: {}", dest.string(), errno_text(errno)));
    }
    return {};
}

std::expected<std::vector<ReleaseEntry>, std::string> checked_unpack(std::span<const std::uint8_t> archive,
                                                                     const fs::path& dir,
                                                                     const InstallSettings& settings) {
    if (auto unpacked = unpack(archive, dir, settings.max_unpacked, settings.max_entries); !unpacked)
        return std::unexpected(unpacked.error());
    std::error_code ec;
    const auto executable = fs::symlink_status(dir / settings.executable, ec);
    std::string refused;
    if (ec || !fs::is_regular_file(executable)) {
        refused = fmt::format("the update archive holds no {}", settings.executable);
    } else if ((executable.permissions() & fs::perms::owner_exec) == fs::perms::none) {
        // Swapped in, it would leave no application that starts.
        refused = fmt::format("the update archive's {} is not executable", settings.executable);
    }
    if (!refused.empty()) {
        fs::remove_all(dir, ec);
        return std::unexpected(refused);
    }
    std::vector<ReleaseEntry> entries;
    list_release(dir, "", entries);
    return entries;
}

// The application's folder with every link resolved, so the install works where it really lives.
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
    // Inside the application folder, so every entry moves by a rename on one file system.
    std::string pattern = (app_dir / (std::string(staging_prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        const int e = errno;
        if ((e == EACCES || e == EPERM || e == EROFS) && settings.elevate)
            return install_archive_elevated(archive, settings);
        return std::unexpected(
            fmt::format("the application folder {} cannot be updated: {}", app_dir.string(), std::strerror(e)));
    }
    const fs::path staging = pattern;
    const fs::path release = staging / "new";
    const fs::path aside = staging / "old";
    std::expected<void, std::string> result;
    if (!fs::create_directory(release, ec) || !fs::create_directory(aside, ec)) {
        result = std::unexpected(fmt::format("the update cannot be unpacked: {}", ec.message()));
    } else if (auto entries = checked_unpack(archive, release, settings); !entries) {
        result = std::unexpected(entries.error());
    } else if (auto plan = check_plan(*entries, app_dir); !plan) {
        result = plan;
    } else {
        result = put_in_place(release, aside, *entries, app_dir, settings);
    }
    // The old entries go with the staging folder.
    fs::remove_all(staging, ec);
    return result;
}

std::expected<void, std::string> install_archive_elevated(std::span<const std::uint8_t> archive,
                                                          const InstallSettings& settings) {
    std::error_code ec;
    const auto found = installed_folder(settings);
    if (!found) return std::unexpected(found.error());
    const fs::path& app_dir = *found;
    if (!settings.elevate)
        return std::unexpected(
            fmt::format("the application folder {} cannot be updated without administrator rights", app_dir.string()));
    // Ours alone until the script copies it: nobody else can change the release between the checks and the copy.
    std::string pattern = (fs::temp_directory_path(ec) / "rulvo-update-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::unexpected(fmt::format("the update cannot be unpacked: {}", std::strerror(errno)));
    const fs::path root = pattern;
    const fs::path release = root / "release";
    fs::create_directory(release, ec);
    auto entries = checked_unpack(archive, release, settings);
    std::expected<void, std::string> result;
    if (!entries) {
        result = std::unexpected(entries.error());
    } else if (auto plan = check_plan(*entries, app_dir); !plan) {
        result = plan;
    } else {
        std::vector<std::string> argv{
            "/bin/sh", "-c", elevated_install_script_text, "rulvo-update", release.string(), app_dir.string()};
        for (const auto& entry : *entries) argv.push_back(entry.folder ? entry.path + "/" : entry.path);
        result = settings.elevate(argv);
        if (!result)
            result = std::unexpected(
                fmt::format("the application folder {} cannot be updated: {}", app_dir.string(), result.error()));
    }
    fs::remove_all(root, ec);
    return result;
}

std::string_view elevated_install_script() { return elevated_install_script_text; }

}  // namespace rulvo_platform::updates
