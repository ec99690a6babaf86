#include "rulvo_platform/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace rulvo_platform {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int link_hops = 40;

std::string reason(int error) { return std::generic_category().message(error); }

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Removes the temporary file unless it was renamed into place.
struct Temporary {
    int folder = -1;
    std::string name;
    int fd = -1;
    bool kept = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!kept && !name.empty()) ::unlinkat(folder, name.c_str(), 0);
    }
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A name no one can guess, so no file that others put in the folder is ever in the way, and short, so the final name
// may be as long as the file system allows.
bool temporary_name(std::string& name) {
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 16> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return false;
    name = ".part-";
    for (const std::uint8_t byte : random) name += letters[byte % letters.size()];
    return true;
}

bool names_a_file(const std::filesystem::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto could_not = [&path](int error) {
        return fail(fmt::format("could not write {}: {}", path.string(), reason(error)));
    };
    const auto not_a_file = [&path] { return fail(fmt::format("{} is not a regular file", path.string())); };
    if (!names_a_file(path.filename())) return not_a_file();

    // Every step below works on a name inside an open folder, so what is checked is what is written.
    const auto parent = path.parent_path();
    Descriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return could_not(errno);
    std::string name = path.filename().string();
    std::filesystem::path shown = path;  // the link a refusal names
    struct stat existing {};
    bool exists = false;
    for (int hop = 0;; ++hop) {
        // The node at the name, never followed: its owner and its text are read from this one node.
        Descriptor node(::openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (node.fd < 0) {
            if (errno != ENOENT) return could_not(errno);
            break;
        }
        if (::fstatat(node.fd, "", &existing, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return could_not(errno);
        if (!S_ISLNK(existing.st_mode)) {
            exists = true;
            break;
        }
        // In a folder others can write, their link could send the bytes over any file of this user's; only the
        // user's own links are followed, as the kernel does in sticky folders.
        if (existing.st_uid != ::geteuid())
            return fail(fmt::format("{} is a link that another user made; choose another name", shown.string()));
        if (hop == link_hops) return could_not(ELOOP);
        std::array<char, PATH_MAX> text{};
        const ssize_t length = ::readlinkat(node.fd, "", text.data(), text.size());
        if (length < 0) return could_not(errno);
        if (static_cast<std::size_t>(length) == text.size()) return could_not(ENAMETOOLONG);
        const std::filesystem::path target(std::string(text.data(), static_cast<std::size_t>(length)));
        shown = target.is_absolute() ? target : shown.parent_path() / target;
        if (!names_a_file(target.filename())) return not_a_file();
        name = target.filename().string();
        // The link's text is read relative to the folder that holds the link.
        if (target.has_parent_path()) {
            Descriptor next(::openat(folder.fd, target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (next.fd < 0) return could_not(errno);
            folder = std::move(next);
        }
    }
    if (exists && !S_ISREG(existing.st_mode)) return not_a_file();

    // The file gets its mode as it is made, so no one can open it in the meantime who could not open it after: the
    // mode of the file it replaces, or, when there is none or it is another user's (theirs is not the user's choice),
    // that of any new file; the umask narrows both.
    const mode_t mode = exists && existing.st_uid == ::geteuid() ? existing.st_mode & 0777 : 0666;
    Temporary temporary;
    temporary.folder = folder.fd;
    for (int attempt = 0; attempt < 100 && temporary.fd < 0; ++attempt) {
        if (!temporary_name(temporary.name)) return could_not(errno);
        temporary.fd =
            ::openat(folder.fd, temporary.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (temporary.fd < 0 && errno != EEXIST) break;
    }
    if (temporary.fd < 0) {
        const int error = errno;
        temporary.name.clear();
        return could_not(error);
    }
    if (!write_all(temporary.fd, bytes) || ::fsync(temporary.fd) != 0) return could_not(errno);
    const int closed = ::close(temporary.fd);
    temporary.fd = -1;
    if (closed != 0) return could_not(errno);
    // A rename replaces the name itself: a link put there since the check is replaced, never written through.
    if (::renameat(folder.fd, temporary.name.c_str(), folder.fd, name.c_str()) != 0) return could_not(errno);
    temporary.kept = true;
    return {};
}

}  // namespace rulvo_platform
