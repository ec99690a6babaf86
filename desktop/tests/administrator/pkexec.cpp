// Stands in for pkexec in the tests of administrator steps. It writes down how it was called (each argument ended
// by a NUL) in $RULVO_TEST_PKEXEC_LOG, then answers the password prompt as $RULVO_TEST_PKEXEC_ANSWER says: "refuse"
// as a dismissed prompt does, anything else by handing the step to the root-side helper listening on
// $RULVO_TEST_ADMIN_SOCKET, which runs it only if it is one the application ships.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "handoff.hpp"

namespace {

// pkexec's status when the person dismissed the password dialog.
constexpr int dismissed = 126;

void record(int argc, char** argv) {
    const char* log = std::getenv("RULVO_TEST_PKEXEC_LOG");
    if (log == nullptr || *log == '\0') return;
    std::FILE* file = std::fopen(log, "wb");
    if (file == nullptr) return;
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
    std::fclose(file);
}

int fail(std::string_view why) {
    std::fprintf(stderr, "pkexec (stand-in): %.*s\n", static_cast<int>(why.size()), why.data());
    return rulvo_test::handoff::not_authorized;
}

}  // namespace

int main(int argc, char** argv) {
    record(argc, argv);
    const char* answer = std::getenv("RULVO_TEST_PKEXEC_ANSWER");
    if (answer != nullptr && std::string_view(answer) == "refuse") {
        std::fputs("Error executing command as another user: Request dismissed\n", stderr);
        return dismissed;
    }
    if (argc < 2) return fail("no program to run");

    const char* path = std::getenv("RULVO_TEST_ADMIN_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof address.sun_path)
        return fail("RULVO_TEST_ADMIN_SOCKET names no helper");
    std::strcpy(address.sun_path, path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(std::string("cannot reach the helper at ") + path + ": " + std::strerror(errno));

    // A refusal can come before the whole request is sent: the answer is read either way.
    const bool sent = rulvo_test::handoff::send_request(socket, std::vector<std::string>(argv + 1, argv + argc));
    const auto reply = rulvo_test::handoff::receive_reply(socket);
    if (!reply) return fail(sent ? "the helper gave no answer" : "the helper did not take the request");
    if (!reply->message.empty()) std::fprintf(stderr, "%s\n", reply->message.c_str());
    return reply->status;
}
