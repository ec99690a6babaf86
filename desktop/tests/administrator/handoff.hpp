#pragma once
// What the stand-in pkexec and the root-side helper say to each other over a Unix socket. The request is the step's
// argument vector, each ended by a NUL, after its length; the caller's standard input, output and error travel with
// it as descriptors, so the step writes where a real pkexec's child would. The reply is the step's exit status and a
// text for the caller's standard error (why it was refused, when it was).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_test::handoff {

// Far more than the longest step (an update's entries) needs; a larger request is refused unread.
inline constexpr std::uint32_t max_request = 1u << 20;

// pkexec's status when the caller is not authorized.
inline constexpr int not_authorized = 127;

struct Request {
    std::vector<std::string> argv;
    std::array<int, 3> fds{-1, -1, -1};  // owned by the receiver
};

struct Reply {
    int status = not_authorized;
    std::string message;
};

[[nodiscard]] bool send_request(int socket, const std::vector<std::string>& argv);
// Empty when the peer sent something malformed, too large, or nothing in time.
[[nodiscard]] std::optional<Request> receive_request(int socket);

[[nodiscard]] bool send_reply(int socket, const Reply& reply);
[[nodiscard]] std::optional<Reply> receive_reply(int socket);

}  // namespace rulvo_test::handoff
