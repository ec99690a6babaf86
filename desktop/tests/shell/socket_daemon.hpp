#pragma once
// A daemon the test scripts, on a socket in a temporary folder, served on a thread of its own: it keeps every request
// it reads and answers each as the test says.
#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_env.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"

namespace rulvo_desktop_test {

class SocketDaemon {
public:
    // Answers one request on the session; false ends the session.
    using Answer = std::function<boost::asio::awaitable<bool>(rulvo_test::ServerSession& session, std::string request)>;
    using Connected = std::expected<rulvo_rpc::client::Client, rulvo_rpc::error::TunnelError>;

    SocketDaemon() : m_thread([this] { m_io.run(); }) {}
    ~SocketDaemon() {
        m_server.reset();
        m_guard.reset();
        m_io.stop();
        m_thread.join();
    }
    SocketDaemon(const SocketDaemon&) = delete;
    SocketDaemon& operator=(const SocketDaemon&) = delete;

    // Serves `answer` to every session on a new socket, in place of the one served before; answers its path.
    std::filesystem::path serve(Answer answer) {
        const auto socket = m_dir.path() / ("rulvo" + std::to_string(++m_sockets) + ".sock");
        m_server.reset();
        m_server.emplace(m_io.get_executor(), socket, [this, answer = std::move(answer)](rulvo_test::ServerSession& s) {
            return session(s, answer);
        });
        return socket;
    }

    // A desktop client of `socket`, connected on `executor` (where the client then runs; by default the daemon's).
    Connected connect(const std::filesystem::path& socket, std::optional<boost::asio::any_io_executor> executor = {}) {
        std::optional<Connected> client;
        boost::asio::co_spawn(
            executor.value_or(m_io.get_executor()),
            [](std::filesystem::path path, std::optional<Connected>& out) -> boost::asio::awaitable<void> {
                const rulvo_rpc::types::ClientInfo info{rulvo_rpc::types::ClientKind::Desktop, std::nullopt};
                out = co_await rulvo_rpc::client::connect_at(rulvo_rpc::socket::SocketAddress::at_path(path), info);
            }(socket, client),
            boost::asio::use_future)
            .get();
        return std::move(*client);
    }

    // The requests read so far, as sent.
    [[nodiscard]] std::vector<std::string> requests() {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }

    // Waits up to five seconds for a request that `matches`; whether one came.
    bool await_request(const std::function<bool(const std::string&)>& matches) {
        std::unique_lock lock(m_mutex);
        return m_seen.wait_for(lock, std::chrono::seconds(5), [&] { return std::ranges::any_of(m_requests, matches); });
    }

private:
    // A parameter, not a capture: the answer lives in the session's frame until the session ends.
    boost::asio::awaitable<void> session(rulvo_test::ServerSession& s, Answer answer) {
        if (!co_await s.accept()) co_return;
        while (auto request = co_await s.read()) {
            {
                std::scoped_lock lock(m_mutex);
                m_requests.push_back(*request);
            }
            m_seen.notify_all();
            if (!co_await answer(s, std::move(*request))) co_return;
        }
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard{m_io.get_executor()};
    std::thread m_thread;
    rulvo_test::TempDir m_dir;
    std::optional<rulvo_test::TestServer> m_server;
    int m_sockets = 0;
    std::mutex m_mutex;
    std::condition_variable m_seen;
    std::vector<std::string> m_requests;
};

}  // namespace rulvo_desktop_test
