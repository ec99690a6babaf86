/*
 * Prepares the place where the daemon listens. It checks the path length, makes the private
 * folder, takes an exclusive non-blocking flock on rulvo.lock next to the socket, and removes a
 * socket file that does not answer. The returned DaemonLock owns the lock's descriptor, and
 * closing that descriptor releases the lock. daemon_holds_lock and socket_answers are read-only
 * probes of the same place.
 */
#include "socket_place.hpp"

#include "folders.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace rulvo_standin {
namespace {

std::string os_error(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

}  // namespace

// Closing its own descriptor first releases any lock this object held before it takes the other's.
DaemonLock& DaemonLock::operator=(DaemonLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DaemonLock::~DaemonLock() {
    if (m_fd >= 0) ::close(m_fd);
}

// A missing lock file counts as not held. If the probe's own flock succeeds, closing the
// descriptor releases that lock again at once.
bool daemon_holds_lock(const std::filesystem::path& socket_path) {
    const auto lock_path = socket_path.parent_path() / "rulvo.lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool socket_answers(const std::filesystem::path& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& native = socket_path.native();
    // sun_path needs room for the terminating NUL, so a path of exactly its size is already too
    // long.
    if (native.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

std::expected<DaemonLock, std::string> prepare_socket_place(const std::filesystem::path& socket_path) {
    if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path))
        return std::unexpected(fmt::format("the socket path {} is too long for a Unix socket", socket_path.string()));
    if (auto folder = private_folder(socket_path.parent_path()); !folder) return std::unexpected(folder.error());

    const auto lock_path = socket_path.parent_path() / "rulvo.lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(os_error("cannot open", lock_path, errno));
    // Wrapped before flock so that every early return below closes the descriptor.
    DaemonLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(fmt::format("another daemon is running on {}", socket_path.string()));

    struct stat info {};
    // lstat does not follow symlinks, so a symlink at the path is refused as not a socket.
    if (::lstat(socket_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return std::unexpected(
                fmt::format("{} exists and is not a socket; not replacing it", socket_path.string()));
        // Holding the lock, an answer can only come from a daemon that does not take it; leave that one alone.
        if (socket_answers(socket_path))
            return std::unexpected(fmt::format("a daemon already answers on {}", socket_path.string()));
        // ENOENT is tolerated because the file may vanish between lstat and unlink.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(os_error("cannot remove the stale socket", socket_path, errno));
    }
    return lock;
}

}  // namespace rulvo_standin
