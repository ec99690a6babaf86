/*
 * Frames the talk over a stream Unix socket in host byte order. send_request turns argv into
 * NUL-ended strings, sends their 4-byte length in a single sendmsg that also carries the caller's
 * standard input, output and error as SCM_RIGHTS descriptors, then writes the payload as plain
 * bytes. receive_request reads that message into an Envelope, keeps the three descriptors and
 * closes any others, checks the length and the final NUL, and splits the payload back into
 * arguments. Replies skip descriptors: a 32-bit status, a 32-bit length, then the message.
 */
#include "handoff.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rulvo_test::handoff {

namespace {

// send may take fewer bytes than asked, so the loop resumes from where it stopped; EINTR is
// retried, while zero or any other error gives false. MSG_NOSIGNAL turns a closed peer into an
// EPIPE error instead of SIGPIPE.
bool write_all(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// recv returning 0 means the peer closed before `size` bytes came, so that is a failure, not an
// empty success.
bool read_all(int socket, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The first message of a request: its length, with room for the three descriptors beside it. Not to be copied or
// moved, since the message points into it.
struct Envelope {
    std::uint32_t length = 0;
    iovec part{&length, sizeof length};
    // Room for one SCM_RIGHTS header holding three ints, aligned so CMSG_FIRSTHDR can point at the
    // buffer itself.
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))]{};
    msghdr message{};

    Envelope() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;
};

}  // namespace

bool send_request(int socket, const std::vector<std::string>& argv) {
    std::string payload;
    for (const auto& arg : argv) payload.append(arg).push_back('\0');
    // Example: {"/bin/sh", "-c", "x"} gives "/bin/sh\0-c\0x\0", 13 bytes. The bound matches the
    // receiver's, so an oversized request is never half-sent.
    if (payload.size() > max_request) return false;

    // The length goes with the three descriptors in one message; the payload follows as plain bytes.
    Envelope envelope;
    envelope.length = static_cast<std::uint32_t>(payload.size());
    cmsghdr* header = CMSG_FIRSTHDR(&envelope.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(3 * sizeof(int));
    const int fds[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    ssize_t sent;
    do sent = ::sendmsg(socket, &envelope.message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // Only the 4 length bytes ride with the descriptors; a short send means they did not arrive as
    // one unit.
    if (sent != static_cast<ssize_t>(sizeof envelope.length)) return false;
    return write_all(socket, payload.data(), payload.size());
}

std::optional<Request> receive_request(int socket) {
    Envelope envelope;
    msghdr& message = envelope.message;
    ssize_t got;
    // MSG_CMSG_CLOEXEC marks every received descriptor close-on-exec, so none leaks into programs
    // the receiver starts.
    do got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);

    Request request;
    // Whatever descriptors came are ours to close, even when the rest is refused.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // With three ints, cmsg_len minus CMSG_LEN(0) is 12 bytes, so count is 3.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        std::vector<int> fds(count);
        std::memcpy(fds.data(), CMSG_DATA(header), count * sizeof(int));
        for (std::size_t i = 0; i < count; ++i) {
            // Slots fill by position and only while still -1; surplus descriptors, or repeats in a
            // later header, are closed. So fds[2] being set implies all three are.
            if (i < request.fds.size() && request.fds[i] < 0)
                request.fds[i] = fds[i];
            else
                ::close(fds[i]);
        }
    }
    const auto close_fds = [&] {
        for (int& fd : request.fds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    const std::uint32_t length = envelope.length;
    // MSG_CTRUNC means some descriptors were dropped for lack of room, so the request counts as
    // incomplete even if the length arrived.
    const bool whole = got == static_cast<ssize_t>(sizeof length) && (message.msg_flags & MSG_CTRUNC) == 0;
    if (!whole || request.fds[2] < 0 || length > max_request) {
        close_fds();
        return std::nullopt;
    }
    std::string payload(length, '\0');
    // The last byte must be a NUL so every argument is terminated; an empty payload passes and
    // yields an empty argv.
    if (!read_all(socket, payload.data(), payload.size()) || (!payload.empty() && payload.back() != '\0')) {
        close_fds();
        return std::nullopt;
    }
    // Because the payload ends in NUL, find never returns npos inside the loop. Example:
    // "a\0\0b\0" yields "a", "", "b".
    for (std::size_t start = 0, end; start < payload.size(); start = end + 1) {
        end = payload.find('\0', start);
        request.argv.push_back(payload.substr(start, end - start));
    }
    return request;
}

bool send_reply(int socket, const Reply& reply) {
    const auto status = static_cast<std::int32_t>(reply.status);
    const auto length = static_cast<std::uint32_t>(reply.message.size());
    return write_all(socket, &status, sizeof status) && write_all(socket, &length, sizeof length) &&
           write_all(socket, reply.message.data(), reply.message.size());
}

std::optional<Reply> receive_reply(int socket) {
    std::int32_t status = 0;
    std::uint32_t length = 0;
    // The length is capped before the string is allocated, so a bad peer cannot request a huge
    // buffer.
    if (!read_all(socket, &status, sizeof status) || !read_all(socket, &length, sizeof length) || length > max_request)
        return std::nullopt;
    Reply reply{status, std::string(length, '\0')};
    if (!read_all(socket, reply.message.data(), reply.message.size())) return std::nullopt;
    return reply;
}

}  // namespace rulvo_test::handoff
