/*
 * Runs the built executable as a child with a chosen home and finds or stops daemons for that
 * home. `run_rulvo` spawns the program with RULVO_HOME replaced, captures its standard output and
 * error together through one pipe, and waits for it. `daemon_pids` scans /proc for processes whose
 * executable is the same binary and whose environment holds exactly that RULVO_HOME entry.
 * `stop_daemon` asks the daemon to stop, waits up to two seconds, then kills any left.
 */
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace rulvo_standin::testing {

// Returns a default `Ran` when the pipe cannot be made or the spawn fails.
Ran run_rulvo(const std::filesystem::path& home, const std::vector<std::string>& args) {
    int out[2];
    // The pipe ends are close-on-exec; the child keeps only its dup2 copies on standard output and
    // error.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);

    // Copies the environment without any RULVO_HOME, so the child sees exactly one, the given
    // home.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("RULVO_HOME=")) env.emplace_back(*e);
    env.push_back("RULVO_HOME=" + home.string());
    std::vector<char*> envp;
    // The pointers refer into `env` and `words`, which must stay alive until the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{RULVO_STANDIN_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, RULVO_STANDIN_EXE, &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Ran ran;
    if (spawned != 0) {
        ::close(out[0]);
        return ran;
    }
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    // Output is read to end of file before waiting, so a child that fills the pipe is not left
    // blocked.
    while ((n = ::read(out[0], buffer.data(), buffer.size())) > 0)
        ran.output.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::vector<pid_t> daemon_pids(const std::filesystem::path& home) {
    const std::string wanted = "RULVO_HOME=" + home.string();
    std::vector<pid_t> pids;
    std::error_code ec;
    // An unreadable /proc yields no pids rather than throwing.
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code link_ec;
        // Entries whose exe link cannot be read, including non-process entries, are skipped.
        const auto exe = std::filesystem::read_symlink(process.path() / "exe", link_ec);
        if (link_ec || exe != std::filesystem::path(RULVO_STANDIN_EXE)) continue;
        std::ifstream environment(process.path() / "environ");
        std::stringstream text;
        text << environment.rdbuf();
        std::string entry;
        // The environment is NUL-separated; the exact match keeps a home that is a prefix of
        // another from matching.
        while (std::getline(text, entry, '\0'))
            if (entry == wanted) pids.push_back(static_cast<pid_t>(std::stoi(process.path().filename().string())));
    }
    return pids;
}

int daemons_on(const std::filesystem::path& home) { return static_cast<int>(daemon_pids(home).size()); }

void stop_daemon(const std::filesystem::path& home) {
    [[maybe_unused]] auto stopped = run_rulvo(home, {"daemon", "stop"});
    // Polls at most 100 times, 20 ms apart, about two seconds in all.
    for (int i = 0; i < 100 && daemons_on(home) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A daemon this test started that would not stop must not outlive it.
    for (pid_t pid : daemon_pids(home)) ::kill(pid, SIGKILL);
}

}  // namespace rulvo_standin::testing
