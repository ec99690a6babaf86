#pragma once

#include "rulvo_rpc/client/client.hpp"

#include <chrono>
#include <filesystem>

namespace rulvo_rpc::client {

// The limits of connect-or-start. The defaults are the protocol's own; tests shorten them.
struct StartOptions {
    // How long `rulvo daemon start` may run before we stop waiting for it.
    std::chrono::milliseconds start_timeout = std::chrono::seconds(15);
    // How long after the start command exited we keep trying to connect, and the pause between attempts.
    std::chrono::milliseconds retry_window = std::chrono::seconds(5);
    std::chrono::milliseconds retry_pause = std::chrono::milliseconds(100);
    ConnectOptions connect;
};

// Connects; when the daemon is not reachable, runs `<rulvo> daemon start` (no shell, input and output discarded) and
// tries again until the window has passed. Only a `daemon_down` failure starts the daemon; any other is returned as it
// is.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_or_start(
    types::ClientInfo client, std::filesystem::path rulvo, StartOptions options = {});

}  // namespace rulvo_rpc::client
