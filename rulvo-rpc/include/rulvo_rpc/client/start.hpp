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

namespace detail {
// The coroutine behind connect_or_start, started by plain functions with the arguments moved in.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> start_and_connect(
    types::ClientInfo client, std::filesystem::path rulvo, StartOptions options);
}  // namespace detail

// Connects; when the daemon is not reachable, runs `<rulvo> daemon start` (no shell, input and output discarded) and
// tries again until the window has passed. Only a `daemon_down` failure starts the daemon; any other is returned as it
// is. The identity is a ClientInfo or a braced ClientInfoRef.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_or_start(
    ClientInfoRef client, std::filesystem::path rulvo, StartOptions options = {});
template <std::same_as<types::ClientInfo> Info>
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_or_start(
    Info client, std::filesystem::path rulvo, StartOptions options = {}) {
    return detail::start_and_connect(std::move(client), std::move(rulvo), options);
}

}  // namespace rulvo_rpc::client
