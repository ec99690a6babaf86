#pragma once
// The supervisor: one task for the life of the process that connects to the daemon as its desktop client, starts the
// daemon on the first attempt and after a wake-up only, runs each live connection and waits with back-off between.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "app.hpp"
#include "daemon/clock.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/client_info.hpp"

namespace rulvo_desktop_lib::daemon {

inline constexpr std::chrono::milliseconds first_delay{250};
inline constexpr std::chrono::milliseconds longest_delay{10'000};

// How the supervisor reaches the daemon; injectable so tests script the attempts.
class Connector {
public:
    using Connected = std::expected<rulvo_rpc::client::Client, rulvo_rpc::error::TunnelError>;

    virtual ~Connector() = default;
    [[nodiscard]] virtual std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() = 0;
    [[nodiscard]] virtual boost::asio::awaitable<Connected> connect(rulvo_rpc::types::ClientInfo identity) = 0;
    [[nodiscard]] virtual boost::asio::awaitable<Connected> connect_or_start(rulvo_rpc::types::ClientInfo identity,
                                                                             std::filesystem::path daemon) = 0;
};

// The daemon executable beside our own, reached at the daemon's socket.
[[nodiscard]] std::shared_ptr<Connector> daemon_connector();

struct SupervisorOptions {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Connector> connector;
};

// Never returns; started once by the setup hook.
boost::asio::awaitable<void> supervise(App app);
// The same with the given clock and connector.
boost::asio::awaitable<void> supervise_with(App app, SupervisorOptions options);

// The work of one live connection; returns once it has ended.
boost::asio::awaitable<void> run_session(App app, rulvo_rpc::client::Client client);

}  // namespace rulvo_desktop_lib::daemon
