#include "rulvo_platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace rulvo_platform {

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// Removes the temporary file unless it was renamed into place.
struct Temporary {
    std::string path;
    int fd = -1;
    bool kept = false;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!kept && !path.empty()) ::unlink(path.c_str());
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

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::canonical(path, ec);
        // A link to nothing yet is written through: its target is made.
        target =
            ec ? std::filesystem::absolute(path.parent_path() / std::filesystem::read_symlink(path, ec)) : resolved;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return fail(fmt::format("{} is not a regular file", path.string()));

    // Made with the umask's mode like any other program's new file; an existing file's own mode is put back below.
    Temporary temporary;
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100 && temporary.fd < 0; ++attempt) {
        temporary.path = (target.parent_path() /
                          fmt::format(".{}.{}-{}.part", target.filename().string(), ::getpid(), made.fetch_add(1)))
                             .string();
        temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temporary.fd < 0 && errno != EEXIST) break;
    }
    if (temporary.fd < 0) {
        const int error = errno;
        temporary.path.clear();
        return fail(fmt::format("could not write {}: {}", path.string(), reason(error)));
    }
    if ((exists && ::fchmod(temporary.fd, existing.st_mode & 07777) != 0) || !write_all(temporary.fd, bytes) ||
        ::fsync(temporary.fd) != 0)
        return fail(fmt::format("could not write {}: {}", path.string(), reason(errno)));
    const int closed = ::close(temporary.fd);
    temporary.fd = -1;
    if (closed != 0) return fail(fmt::format("could not write {}: {}", path.string(), reason(errno)));
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        return fail(fmt::format("could not write {}: {}", path.string(), reason(errno)));
    temporary.kept = true;
    return {};
}

}  // namespace rulvo_platform
