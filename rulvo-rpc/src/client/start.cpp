#include "rulvo_rpc/client/start.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "rulvo_rpc/utf8.hpp"

extern char** environ;

namespace rulvo_rpc::client {

namespace asio = boost::asio;
using error::TunnelError;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string could_not_run(const std::filesystem::path& rulvo, int error) {
    return fmt::format("could not run {}: {}", utf8::lossy(rulvo.native()), std::strerror(error));
}

// A started child that is reaped whatever happens: by us when it exits in time, otherwise by a small thread of its own
// that waits for it, so it never stays a zombie.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0)
            std::thread([pid = m_pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
            }).detach();
    }
    [[nodiscard]] pid_t pid() const noexcept { return m_pid; }
    // True once the child has exited and been reaped.
    bool try_reap() {
        const pid_t done = ::waitpid(m_pid, nullptr, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            m_pid = 0;
            return true;
        }
        return false;
    }

private:
    pid_t m_pid;
};

// Starts `<rulvo> daemon start` directly, with this process's environment and working folder, its standard streams on
// the null device and none of our other descriptors.
std::expected<pid_t, int> spawn_start_command(const std::filesystem::path& rulvo) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A fresh signal state: our blocked or ignored signals are not the daemon's business.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = rulvo.native();
    std::string daemon = "daemon";
    std::string start = "start";
    char* argv[] = {program.data(), daemon.data(), start.data(), nullptr};
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return std::unexpected(result);
    return pid;
}

enum class Waited : std::uint8_t { exited, timed_out };

// Waits for the child's exit on a pidfd, raced with the limit. A wake-up is only a hint: the child counts as exited
// once it has been reaped.
asio::awaitable<std::expected<Waited, int>> wait_for_exit(Child& child, std::chrono::milliseconds limit) {
    const auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // glibc 2.36 declares pidfd_open without C linkage, so the system call is made directly.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    std::optional<asio::posix::stream_descriptor> exit_signal;
    if (fd >= 0) exit_signal.emplace(ex, fd);
    for (;;) {
        if (child.try_reap()) co_return Waited::exited;
        if (std::chrono::steady_clock::now() >= deadline) co_return Waited::timed_out;
        if (!exit_signal) {
            // Without pidfds (an old kernel), look every few milliseconds.
            asio::steady_timer pause(ex,
                                     std::min<std::chrono::steady_clock::time_point>(
                                         deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        asio::steady_timer limit_timer(ex, deadline);
        const auto outcome = co_await (exit_signal->async_wait(asio::posix::descriptor_base::wait_read, use_tuple) ||
                                       limit_timer.async_wait(use_tuple));
        if (outcome.index() == 0) {
            if (const auto [ec] = std::get<0>(outcome); ec) co_return std::unexpected(ec.value());
        }
    }
}

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use_tuple);
}

}  // namespace

asio::awaitable<std::expected<Client, TunnelError>> detail::start_and_connect(types::ClientInfo client,
                                                                              std::filesystem::path rulvo,
                                                                              StartOptions options) {
    // A running daemon answers at once; only an unreachable one is worth starting.
    auto first = co_await connect(client, options.connect);
    if (first || first.error().code != error::ErrorCode::DaemonDown) co_return first;

    // Run the start command and wait for it to exit, within its limit; its exit status tells us nothing we need.
    const auto pid = spawn_start_command(rulvo);
    if (!pid) co_return std::unexpected(TunnelError::daemon_down(could_not_run(rulvo, pid.error())));
    Child child(*pid);
    const auto waited = co_await wait_for_exit(child, options.start_timeout);
    if (!waited) co_return std::unexpected(TunnelError::daemon_down(could_not_run(rulvo, waited.error())));
    if (*waited == Waited::timed_out)
        co_return std::unexpected(TunnelError::daemon_down("`rulvo daemon start` timed out"));

    // The daemon may take a moment to listen: try again until the window after the command's exit has passed.
    const auto deadline = std::chrono::steady_clock::now() + options.retry_window;
    for (;;) {
        auto attempt = co_await connect(client, options.connect);
        if (attempt || std::chrono::steady_clock::now() >= deadline) co_return attempt;
        co_await pause_for(options.retry_pause);
    }
}

asio::awaitable<std::expected<Client, TunnelError>> connect_or_start(ClientInfoRef client, std::filesystem::path rulvo,
                                                                     StartOptions options) {
    return detail::start_and_connect(client.owned(), std::move(rulvo), options);
}

}  // namespace rulvo_rpc::client
