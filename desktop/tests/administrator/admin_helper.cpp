// The root side of the stand-in pkexec, for one test run: scripts/test-unprivileged starts it as root, the tests run
// as an unprivileged uid. It listens on a Unix socket that only that uid may use, in a folder only root can write,
// checks each caller's uid from the kernel (SO_PEERCRED), and runs a step only when it is one the application ships:
// /bin/sh running the command link's link or unlink script, or the update's install script, with the caller's paths
// as arguments. Anything else is refused.
//
//   rulvo-admin-helper --socket <path> --uid <uid>
//
// It ends on SIGTERM or when the process that started it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/admin.hpp"
#include "handoff.hpp"
#include "rulvo_platform/updates/install.hpp"

namespace {

namespace admin = rulvo_desktop_lib::desktop::platform;
namespace handoff = rulvo_test::handoff;

// A caller that connects and says nothing is dropped after this long.
constexpr timeval request_wait{10, 0};

struct ShippedStep {
    std::string name;
    std::string script;
    std::string_view zeroth;  // the $0 the application gives the script
};

std::vector<ShippedStep> shipped_steps() {
    // The scripts come from the application's own code, so the helper grants exactly what ships.
    const auto link = admin::shell_argv(admin::link_step("/x", "/y/x", std::nullopt));
    const auto unlink = admin::shell_argv(admin::unlink_step("/y/x"));
    return {
        {"the command link's link step", link.at(2), "rulvo-cli"},
        {"the command link's unlink step", unlink.at(2), "rulvo-cli"},
        {"the update's install step", std::string(rulvo_platform::updates::elevated_install_script()), "rulvo-update"}};
}

const ShippedStep* shipped(const std::vector<ShippedStep>& steps, const std::vector<std::string>& argv) {
    if (argv.size() < 4 || argv[0] != "/bin/sh" || argv[1] != "-c") return nullptr;
    for (const auto& step : steps)
        if (argv[2] == step.script && argv[3] == step.zeroth) return &step;
    return nullptr;
}

int run(const std::vector<std::string>& argv, const std::array<int, 3>& fds) {
    const pid_t child = ::fork();
    if (child < 0) return handoff::not_authorized;
    if (child == 0) {
        // As pkexec does: a fixed environment, not the caller's.
        for (int i = 0; i < 3; ++i)
            if (::dup2(fds[static_cast<std::size_t>(i)], i) < 0) ::_exit(127);
        if (::chdir("/") != 0) ::_exit(127);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        char home[] = "HOME=/root";
        char* env[] = {path, home, nullptr};
        ::execve("/bin/sh", args.data(), env);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return handoff::not_authorized;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

handoff::Reply serve(int connection, uid_t allowed, const std::vector<ShippedStep>& steps) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return {handoff::not_authorized, "Not authorized: the caller cannot be told"};
    if (peer.uid != allowed)
        return {handoff::not_authorized, "Not authorized: uid " + std::to_string(peer.uid) + " is not the test user"};
    auto request = handoff::receive_request(connection);
    if (!request) return {handoff::not_authorized, "Not authorized: the request was malformed"};
    const ShippedStep* step = shipped(steps, request->argv);
    handoff::Reply reply{handoff::not_authorized, "Not authorized: not a step the application ships"};
    if (step != nullptr) reply = {run(request->argv, request->fds), {}};
    std::fprintf(stderr, "admin helper: %s for uid %u: %s\n", step != nullptr ? step->name.c_str() : "an unknown step",
                 static_cast<unsigned>(peer.uid),
                 step != nullptr ? ("exit " + std::to_string(reply.status)).c_str() : "refused");
    for (int fd : request->fds) ::close(fd);
    return reply;
}

int usage() {
    std::fputs("usage: rulvo-admin-helper --socket <path> --uid <uid>\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket_path;
    long long uid = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string_view value = argv[i + 1];
        if (flag == "--socket") {
            socket_path = value;
        } else if (flag == "--uid") {
            if (std::from_chars(value.data(), value.data() + value.size(), uid).ec != std::errc{}) return usage();
        } else {
            return usage();
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.empty() || uid < 0 || socket_path.size() + 8 >= sizeof address.sun_path) return usage();
    const auto allowed = static_cast<uid_t>(uid);

    // Ends with whoever started it, even one killed without a chance to clean up.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;
    ::signal(SIGPIPE, SIG_IGN);

    // The socket's folder must be this user's alone (root's, in a test run): in a folder the test uid could write, it
    // could put a link where the socket is given away, or a socket of its own under the name callers use. The
    // socket is made through the folder's descriptor, so the folder checked is the folder used.
    const auto slash = socket_path.rfind('/');
    const std::string folder_path =
        slash == std::string::npos ? "." : socket_path.substr(0, std::max<std::size_t>(slash, 1));
    const std::string name = socket_path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty()) return usage();
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folder < 0 || ::fstat(folder, &info) != 0) {
        std::perror("admin helper: the socket's folder");
        return 1;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::fprintf(stderr,
                     "admin helper: the socket's folder %s must be owned by uid %u and writable by no one else\n",
                     folder_path.c_str(), static_cast<unsigned>(::geteuid()));
        return 1;
    }

    // Bound under a temporary name and given to the test uid before it appears under its own, so no caller ever
    // finds a socket it may not use yet. bind() takes a path, so it is given relative to the folder.
    const std::string pending = name + ".new";
    std::strcpy(address.sun_path, pending.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t umask = ::umask(077);
    const bool bound = listener >= 0 && ::fchdir(folder) == 0 &&
                       ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::chdir("/") == 0;
    // The steps make files with the umask a root shell would have.
    ::umask(umask);
    if (!bound) {
        std::perror("admin helper: bind");
        return 1;
    }
    // Only root can give the socket away; a helper started by anyone else serves that user alone.
    if ((::geteuid() == 0 &&
         ::fchownat(folder, pending.c_str(), allowed, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) != 0) ||
        ::listen(listener, 8) != 0 || ::renameat(folder, pending.c_str(), folder, name.c_str()) != 0) {
        std::perror("admin helper");
        ::unlinkat(folder, pending.c_str(), 0);
        return 1;
    }
    ::close(folder);

    const auto steps = shipped_steps();
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::perror("admin helper: accept");
            return 1;
        }
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &request_wait, sizeof request_wait);
        (void)handoff::send_reply(connection, serve(connection, allowed, steps));
        ::close(connection);
    }
}
