#pragma once

// The daemon's logic: connections, method dispatch, subscriptions and the test-control surface. Runs on one thread;
// everything that waits goes through the Transport.

#include "options.hpp"
#include "rpc.hpp"
#include "transport.hpp"

#include "rulvo_rpc/types/client_info.hpp"

#include <boost/json/array.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_standin {

struct DaemonConfig {
    std::filesystem::path home;
    std::filesystem::path socket_path;
    Options options;
};

struct Call {
    ConnectionId connection = 0;
    rulvo_rpc::types::ClientInfo client;
    const boost::json::array& params;
};

// A method's answer: the result as compact JSON, or a failure.
using Outcome = std::expected<std::string, rpc::Failure>;
using Reply = std::function<void(Outcome)>;
using Handler = std::function<void(const Call&, Reply)>;

class Daemon {
public:
    Daemon(Transport& transport, DaemonConfig config);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Restores the saved state and starts the sites that come back on their own.
    void start();

    void connected(ConnectionId connection, rulvo_rpc::types::ClientInfo client);
    void received(ConnectionId connection, std::string_view text);
    void received_binary(ConnectionId connection);
    void disconnected(ConnectionId connection);
    void note_slow_reader(ConnectionId connection);
    // New connections cannot be taken for now (out of descriptors, most likely); the server retries.
    void note_accept_failure(std::string_view why);
    // A signal asked the daemon to stop: the same road as `rulvo_shutdown`.
    void shut_down();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace rulvo_standin
