#pragma once

// The connection to the daemon: a JSON-RPC 2.0 client over a WebSocket on the daemon's Unix-domain socket. The Asio and
// Beast machinery stays in the implementation; only the coroutine type shows here.

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/socket.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace rulvo_rpc::client {

// The limits of one connection. The defaults are the protocol's own; tests shorten the time limits.
struct ConnectOptions {
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
    // Every request, subscription requests included.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(600);
    // Largest message sent and largest message received.
    std::size_t max_message_size = 10 * 1024 * 1024;
    std::size_t max_requests_in_flight = 256;
    std::size_t max_buffered_notifications = 1024;
};

template <class T>
using CallResult = std::expected<T, error::ClientFailure>;

namespace detail {
class Connection;
struct SubscriptionState;
}  // namespace detail

// One open subscription: the raw JSON text of each item, in the daemon's order. Dropping it unsubscribes.
class Subscription {
public:
    Subscription(Subscription&&) noexcept;
    Subscription& operator=(Subscription&&) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // The next item, or nothing once the daemon ended the subscription or the connection ended. Items that arrived
    // before the end are still handed out.
    [[nodiscard]] boost::asio::awaitable<std::optional<std::string>> next();

    // The id the daemon gave, as the JSON text it sent (a string or a number).
    [[nodiscard]] const std::string& id() const noexcept;

private:
    friend class detail::Connection;
    Subscription(std::shared_ptr<detail::Connection> connection, std::shared_ptr<detail::SubscriptionState> state);

    std::shared_ptr<detail::Connection> m_connection;
    std::shared_ptr<detail::SubscriptionState> m_state;
};

// A live connection. Copies share it, from any thread; when the last copy goes, the connection is closed.
class Client {
public:
    // One request; the raw JSON text of its `result`. `params` is the JSON array of positional parameters, or nothing
    // for a method without parameters.
    [[nodiscard]] boost::asio::awaitable<CallResult<std::string>> call(std::string method,
                                                                       std::optional<std::string> params) const;

    // The subscribe request; its answer is the subscription id. Dropping the subscription sends `unsubscribe_method`
    // with that id.
    [[nodiscard]] boost::asio::awaitable<CallResult<Subscription>> subscribe(std::string method,
                                                                             std::optional<std::string> params,
                                                                             std::string unsubscribe_method) const;

    // Completes when the connection has ended (at once when it already has) with the reason it ended.
    [[nodiscard]] boost::asio::awaitable<std::string> closed() const;
    [[nodiscard]] bool is_closed() const;

    [[nodiscard]] const ConnectOptions& options() const noexcept;

private:
    struct Owner;
    friend boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_at(socket::SocketAddress address,
                                                                                        types::ClientInfo client,
                                                                                        ConnectOptions options);

    explicit Client(std::shared_ptr<Owner> owner) : m_owner(std::move(owner)) {}

    std::shared_ptr<Owner> m_owner;
};

// One attempt at the daemon's socket (`socket_address()`, computed anew), never retried.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect(types::ClientInfo client,
                                                                                        ConnectOptions options = {});

// The same at a given address: the socket, the handshake with the client header, then the JSON-RPC client. Failing to
// reach the daemon is `daemon_down`; a client name that cannot travel as a header is `usage`.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_at(
    socket::SocketAddress address, types::ClientInfo client, ConnectOptions options = {});

}  // namespace rulvo_rpc::client
