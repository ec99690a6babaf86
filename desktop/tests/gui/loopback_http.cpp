/*
 * Runs a small HTTP server on a kernel-chosen loopback port, answering one request per connection
 * on its own thread. The constructor opens a wake pipe and a listener, then starts serve(), which
 * polls both and passes each accepted connection to answer(). The destructor writes to the pipe to
 * end that loop before closing descriptors. answer() records each path and stores POST bodies
 * under m_mutex, then wakes await_post() through m_posted. If any setup step fails, m_socket stays
 * -1 and no thread starts.
 */
#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace rulvo_probe {

LoopbackHttp::LoopbackHttp(std::map<std::string, std::string> pages) : m_pages(std::move(pages)) {
    if (pipe(m_wake) != 0) return;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address has port 0, so bind lets the kernel pick a free port, which getsockname
    // then reads back into address.
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return;
    }
    m_port = ntohs(address.sin_port);
    m_socket = listener;
    m_thread = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
    if (m_thread.joinable()) {
        // Without the wake byte, join would block for good, so a failed write aborts instead.
        if (write(m_wake[1], "x", 1) != 1) std::abort();
        m_thread.join();
    }
    if (m_socket >= 0) close(m_socket);
    // Both ends stay -1 when pipe() failed, and are skipped.
    for (const int end : m_wake) {
        if (end >= 0) close(end);
    }
}

std::string LoopbackHttp::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> LoopbackHttp::requested_paths() const {
    std::scoped_lock lock(m_mutex);
    return m_paths;
}

std::optional<std::string> LoopbackHttp::await_post(const std::string& path, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock, so a POST that arrived before this call returns at
    // once; a later POST to the same path replaces the stored body.
    if (!m_posted.wait_for(lock, limit, [&] { return m_posts.contains(path); })) return std::nullopt;
    return m_posts.at(path);
}

void LoopbackHttp::serve() {
    for (;;) {
        pollfd watched[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(watched, 2, -1) < 0) continue;
        // The wake pipe is checked before accepting, so shutdown wins even while connections are
        // pending.
        if (watched[1].revents != 0) return;
        const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        close(connection);
    }
}

// One request per connection: enough for a browser that is told to close after each answer.
void LoopbackHttp::answer(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
        header_end = request.find("\r\n\r\n");
    }
    const std::string head = request.substr(0, header_end);
    std::size_t body_length = 0;
    // Starting at the first CRLF skips the request line; for the last header the next find gives
    // npos and substr takes the rest.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        const std::string name = "content-length:";
        // Compares the lowercase name with the line's prefix, ignoring case: "Content-Length: 12"
        // gives strtoul " 12", which skips the space and yields 12.
        if (line.size() > name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            body_length = std::strtoul(line.c_str() + name.size(), nullptr, 10);
        }
    }
    // Reads until the head, the 4-byte separator and the whole body are in; a peer that closes
    // early leaves the request unrecorded.
    while (request.size() < header_end + 4 + body_length) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t method_end = head.find(' ');
    const std::size_t path_end = head.find(' ', method_end + 1);
    const std::string method = head.substr(0, method_end);
    const std::string path = head.substr(method_end + 1, path_end - method_end - 1);

    std::string status = "404 Not Found";
    std::string body;
    {
        std::scoped_lock lock(m_mutex);
        m_paths.push_back(path);
        if (method == "POST") {
            // Every POST is stored and answered 204, whatever m_pages holds.
            m_posts[path] = request.substr(header_end + 4, body_length);
            status = "204 No Content";
        } else if (const auto page = m_pages.find(path); page != m_pages.end()) {
            status = "200 OK";
            body = page->second;
        }
    }
    m_posted.notify_all();
    const std::string response = "HTTP/1.1 " + status +
                                 "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    // write may send only part, so the loop resumes from the offset.
    while (sent < response.size()) {
        const ssize_t wrote = write(connection, response.data() + sent, response.size() - sent);
        if (wrote <= 0) return;
        sent += static_cast<std::size_t>(wrote);
    }
}

}  // namespace rulvo_probe
