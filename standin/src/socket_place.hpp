#pragma once

// Preparing the place where the daemon listens: the private run folder, the single-daemon lock and a stale socket.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace rulvo_standin {

// Holds the lock for as long as it lives.
class DaemonLock {
public:
    DaemonLock() = default;
    explicit DaemonLock(int fd) noexcept : m_fd(fd) {}
    DaemonLock(DaemonLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    DaemonLock& operator=(DaemonLock&& other) noexcept;
    DaemonLock(const DaemonLock&) = delete;
    DaemonLock& operator=(const DaemonLock&) = delete;
    ~DaemonLock();

private:
    int m_fd = -1;
};

// Creates the socket's folder with mode 0700 (and refuses one owned by someone else), takes the lock, and removes a
// socket file that nothing answers on. Fails when another daemon answers there.
[[nodiscard]] std::expected<DaemonLock, std::string> prepare_socket_place(const std::filesystem::path& socket_path);

// Whether a daemon holds the lock of this socket's folder; it lets go only when its process ends.
[[nodiscard]] bool daemon_holds_lock(const std::filesystem::path& socket_path);

// Whether something accepts connections on the socket.
[[nodiscard]] bool socket_answers(const std::filesystem::path& socket_path);

}  // namespace rulvo_standin
