#pragma once

// A test with a scripted daemon on a socket in a temporary folder and a desktop client connecting to it.

#include "client_async.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace rulvo_test {

class ServedTest : public AsyncTest {
protected:
    ServedTest() { m_options.request_timeout = std::chrono::seconds(2); }

    // Starts the server; every connection accepts the handshake and then runs `script`.
    void serve(TestServer::Script script) {
        m_server.emplace(m_io.get_executor(), socket_path(), [script](ServerSession& s) -> asio::awaitable<void> {
            if (co_await s.accept()) co_await script(s);
        });
    }

    asio::awaitable<rulvo_rpc::client::Client> connect() {
        const rulvo_rpc::types::ClientInfo desktop{rulvo_rpc::types::ClientKind::Desktop, std::nullopt};
        auto connected = co_await rulvo_rpc::client::connect_at(
            rulvo_rpc::socket::SocketAddress::at_path(socket_path()), desktop, m_options);
        if (!connected) throw std::runtime_error("connect failed: " + connected.error().message);
        co_return std::move(*connected);
    }

    rulvo_rpc::client::ConnectOptions m_options;
    std::optional<TestServer> m_server;
};

}  // namespace rulvo_test
