#include "socket_place.hpp"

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

std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path().empty() ? "." : folder.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", folder.parent_path().string(), ec.message()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(os_error("cannot create", folder, errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(os_error("cannot inspect", folder, errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != ::getuid()) return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(os_error("cannot make private", folder, errno));
    return {};
}

}  // namespace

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
    DaemonLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(fmt::format("another daemon is running on {}", socket_path.string()));

    struct stat info {};
    if (::lstat(socket_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return std::unexpected(
                fmt::format("{} exists and is not a socket; not replacing it", socket_path.string()));
        // Holding the lock, an answer can only come from a daemon that does not take it; leave that one alone.
        if (socket_answers(socket_path))
            return std::unexpected(fmt::format("a daemon already answers on {}", socket_path.string()));
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(os_error("cannot remove the stale socket", socket_path, errno));
    }
    return lock;
}

}  // namespace rulvo_standin
