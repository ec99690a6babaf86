#include "spawn.hpp"

#include "cli.hpp"
#include "socket_place.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

namespace rulvo_standin {
namespace {

// Well inside the 15 seconds a caller allows the start command.
constexpr int ready_limit_ms = 10'000;

[[noreturn]] void exec_daemon(const Options& options, int ready_fd) {
    char exe[PATH_MAX];
    const auto length = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length <= 0) ::_exit(127);
    exe[length] = '\0';
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // The daemon keeps none of the caller's descriptors (a caller reading our output would never see its end), only
    // the one that reports readiness, moved to 3.
    constexpr int kept_fd = 3;
    if (ready_fd != kept_fd && ::dup2(ready_fd, kept_fd) < 0) ::_exit(127);
    ::fcntl(kept_fd, F_SETFD, 0);
    ::close_range(kept_fd + 1, ~0U, 0);
    auto words = daemon_run_arguments(options, kept_fd);
    std::vector<char*> argv{exe};
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    ::_exit(127);
}

// Forks the detached daemon; whether it reported ready in time, or nothing when it could not be forked.
std::optional<bool> spawn_daemon(const Options& options) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        fmt::print(stderr, "cannot start the daemon: {}\n", std::strerror(errno));
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        fmt::print(stderr, "cannot start the daemon: {}\n", std::strerror(errno));
        ::close(ready[0]);
        ::close(ready[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // Detach: a new session, and a grandchild that init adopts, so the caller never waits for the daemon.
        ::close(ready[0]);
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        exec_daemon(options, ready[1]);
    }
    ::close(ready[1]);
    int status = 0;
    ::waitpid(child, &status, 0);

    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    const bool signalled = ::poll(&wait, 1, ready_limit_ms) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return signalled;
}

// A daemon being killed lets go of its socket and of its lock a moment apart, and takes connections it will never
// answer until then. Whether nothing of one is left within a moment.
bool gone_soon(const std::filesystem::path& socket_path) {
    for (int i = 0; i < 50; ++i) {
        if (!socket_answers(socket_path) && !daemon_holds_lock(socket_path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int start_detached_daemon(const Options& options, const std::filesystem::path& socket_path) {
    if (socket_answers(socket_path)) {
        // Something listens; it counts as our daemon only when it is one, and stays unless it is one on its way out.
        const auto ours = check_running_daemon(socket_path);
        if (ours) {
            fmt::print("rulvo daemon is already running\n");
            return 0;
        }
        if (!gone_soon(socket_path)) {
            fmt::print(stderr, "rulvo daemon not started: {}\n", ours.error());
            return 1;
        }
    }
    // A child that finds the lock of a daemon on its way out gives up at once: once that one is gone, it is tried
    // again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto signalled = spawn_daemon(options);
        if (!signalled) return 1;
        if (*signalled) {
            fmt::print("rulvo daemon is running\n");
            return 0;
        }
        // Without the signal, another `daemon start` may have won the race; its daemon counts as ours. It holds the
        // lock a moment before it listens, which under load can be longer than our own child took to give up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ready_limit_ms);
        while (!socket_answers(socket_path) && daemon_holds_lock(socket_path) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (socket_answers(socket_path)) {
            if (check_running_daemon(socket_path)) {
                fmt::print("rulvo daemon is running\n");
                return 0;
            }
            if (!gone_soon(socket_path)) break;
        } else if (daemon_holds_lock(socket_path)) {
            break;
        }
    }
    fmt::print(stderr, "rulvo daemon did not start; see `rulvo daemon run` for the reason\n");
    return 1;
}

}  // namespace rulvo_standin
