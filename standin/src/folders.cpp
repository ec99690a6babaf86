/*
 * Creates folders and files on disk with the permission modes asked for, and turns each failure
 * into a message naming the path and the system's reason. make_folders recurses up to the first
 * folder that exists and creates each missing one on the way back down. private_folder builds on
 * it, then checks the folder's type, owner and mode. write_file creates or empties a file and
 * loops until every byte is written.
 */
#include "folders.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace rulvo_standin {
namespace {

// Builds "<what> <path>: <system reason>", so the caller's verb and the errno text read as one
// message.
std::string os_error(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

}  // namespace

std::expected<void, std::string> make_folders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return {};
    std::error_code ec;
    // An existing folder ends the recursion; an error from is_directory is only read as "not a
    // folder", and mkdir below reports the real cause.
    if (std::filesystem::is_directory(folder, ec)) return {};
    const auto parent = folder.parent_path();
    // The root path is its own parent, which stops the recursion; ancestors come first so that
    // mkdir finds its parent.
    if (parent != folder)
        if (auto made = make_folders(parent, mode); !made) return made;
    // The mode is ours; the umask can only take from it.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(os_error("cannot create", folder, errno));
    return {};
}

std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    if (auto made = make_folders(folder); !made) return made;
    struct stat info {};
    // lstat, not stat, so a symlink at the path fails the folder check instead of being followed.
    if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(os_error("cannot inspect", folder, errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != ::getuid()) return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
    // Only the permission bits are compared; chmod runs only when they differ from 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(os_error("cannot make private", folder, errno));
    return {};
}

std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view text, mode_t mode) {
    // The mode applies only when open creates the file; an existing file keeps its mode, and
    // O_TRUNC empties it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(os_error("cannot write", file, errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return std::unexpected(os_error("cannot write", file, error));
        }
        written += static_cast<std::size_t>(n);
    }
    // close can report a delayed write error, so its failure counts as a failed write.
    if (::close(fd) != 0) return std::unexpected(os_error("cannot write", file, errno));
    return {};
}

}  // namespace rulvo_standin
