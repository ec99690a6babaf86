#pragma once

// A small WebSocket JSON-RPC server on a Unix socket, scripted per test: each accepted connection runs the test's
// script, which decides whether to accept, refuse or stall the handshake and what to answer. Beast stays in its source
// file.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_test {

class ServerSession {
public:
    struct Impl;
    explicit ServerSession(std::unique_ptr<Impl> impl);
    ~ServerSession();

    // Reads the client's HTTP upgrade request; false when the client went away first.
    boost::asio::awaitable<bool> read_handshake();
    // The request's header of that name, target and Host (after read_handshake).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] std::string target() const;
    [[nodiscard]] bool has_header(std::string_view name) const { return header(name).has_value(); }
    [[nodiscard]] std::size_t header_count() const;

    // Completes the handshake (reading the request first when needed).
    boost::asio::awaitable<bool> accept();
    // Answers the upgrade request with an HTTP status other than 101.
    boost::asio::awaitable<void> refuse(unsigned status);
    // Writes bytes straight to the socket.
    boost::asio::awaitable<void> send_raw(std::string bytes);

    // The next message; nothing once the client has gone.
    boost::asio::awaitable<std::optional<std::string>> read();
    boost::asio::awaitable<bool> send(std::string text);
    // Sends a WebSocket close frame.
    boost::asio::awaitable<void> close();
    // Reads (and drops) messages until the client goes.
    boost::asio::awaitable<void> hold();
    // Closes the socket without a word.
    void drop();

private:
    std::unique_ptr<Impl> m_impl;
};

class TestServer {
public:
    using Script = std::function<boost::asio::awaitable<void>(ServerSession&)>;

    TestServer(const boost::asio::any_io_executor& ex, const std::filesystem::path& socket_path, Script script);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] int connections() const noexcept;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

// JSON-RPC helpers for scripts.
[[nodiscard]] std::string id_of(const std::string& request);
[[nodiscard]] std::string method_of(const std::string& request);
[[nodiscard]] std::string result_answer(const std::string& request, std::string_view result_json);
[[nodiscard]] std::string notification(std::string_view subscription_json, std::string_view item_json);

}  // namespace rulvo_test
