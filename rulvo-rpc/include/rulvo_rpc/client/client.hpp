#pragma once

// The connection to the daemon: a JSON-RPC 2.0 client over a WebSocket on the daemon's Unix-domain socket. The Asio and
// Beast machinery stays in the implementation; only the coroutine type shows here.

#include "rulvo_rpc/client/paths.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/socket.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace rulvo_rpc::api {
template <class T>
class Stream;
}  // namespace rulvo_rpc::api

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

// A client name borrowed for one call: absent, or a view of text that the caller keeps alive until the call returns
// its awaitable (to the end of the full expression, for a temporary).
class ClientNameRef {
public:
    // Implicit, so that `.name = "..."` and `.name = held_optional` read as they do for ClientInfo.
    ClientNameRef() = default;
    ClientNameRef(std::nullopt_t) noexcept {}
    ClientNameRef(const char* name) noexcept : m_name(name) {}
    ClientNameRef(std::string_view name) noexcept : m_name(name) {}
    ClientNameRef(const std::string& name) noexcept : m_name(name) {}
    ClientNameRef(const std::optional<std::string>& name) noexcept {
        if (name) m_name = *name;
    }

    [[nodiscard]] std::optional<std::string> owned() const {
        return m_name ? std::optional<std::string>(std::in_place, *m_name) : std::nullopt;
    }

private:
    std::optional<std::string_view> m_name;
};

// The caller's identity as a braced argument of the connect operations: `connect({.kind = ..., .name = ...})`. GCC 12
// copies a member of a braced aggregate written inside a co_await expression and destroys both copies, so this form
// owns nothing (a double destruction of it is harmless); the operation copies it into a ClientInfo before it starts.
struct ClientInfoRef {
    types::ClientKind kind = types::ClientKind::Desktop;
    ClientNameRef name;

    [[nodiscard]] types::ClientInfo owned() const { return types::ClientInfo{kind, name.owned()}; }
};
static_assert(std::is_trivially_destructible_v<ClientInfoRef>);

class Client;

namespace detail {
class Connection;
struct SubscriptionState;

// The coroutine behind connect and connect_at. The public operations are plain functions that take the arguments
// and start it with them moved in, so no argument of theirs is a parameter of a coroutine frame.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> open_connection(
    socket::SocketAddress address, types::ClientInfo client, ConnectOptions options);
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
    // before the end are still handed out. A notification that did not read has no item text and is passed over here;
    // the typed stream (api::Stream) reports it.
    [[nodiscard]] boost::asio::awaitable<std::optional<std::string>> next();

    // The id the daemon gave, as the JSON text it sent (a string or a number).
    [[nodiscard]] const std::string& id() const noexcept;

private:
    friend class detail::Connection;
    template <class T>
    friend class api::Stream;
    Subscription(std::shared_ptr<detail::Connection> connection, std::shared_ptr<detail::SubscriptionState> state);

    // The next item, or a parse error in place of a notification that did not read; nothing at the end.
    [[nodiscard]] boost::asio::awaitable<std::optional<CallResult<std::string>>> next_or_failure();

    std::shared_ptr<detail::Connection> m_connection;
    std::shared_ptr<detail::SubscriptionState> m_state;
};

// A live connection. Copies share it, from any thread; when the last copy goes, the connection is closed.
class Client {
public:
    // One request; the raw JSON text of its `result`, as the daemon sent it and not yet checked. `params` is the JSON
    // array of positional parameters, or nothing for a method without parameters.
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
    friend boost::asio::awaitable<std::expected<Client, error::TunnelError>> detail::open_connection(
        socket::SocketAddress address, types::ClientInfo client, ConnectOptions options);

    explicit Client(std::shared_ptr<Owner> owner) : m_owner(std::move(owner)) {}

    std::shared_ptr<Owner> m_owner;
};

// One attempt at the daemon's socket (`socket_address()`, computed anew), never retried. The identity is a ClientInfo
// or a braced ClientInfoRef.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect(ClientInfoRef client,
                                                                                        ConnectOptions options = {});
template <std::same_as<types::ClientInfo> Info>
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect(Info client,
                                                                                        ConnectOptions options = {}) {
    return detail::open_connection(socket_address(), std::move(client), options);
}

// The same at a given address: the socket, the handshake with the client header, then the JSON-RPC client. Failing to
// reach the daemon is `daemon_down`; a client name that cannot travel as a header is `usage`.
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_at(
    socket::SocketAddress address, ClientInfoRef client, ConnectOptions options = {});
template <std::same_as<types::ClientInfo> Info>
[[nodiscard]] boost::asio::awaitable<std::expected<Client, error::TunnelError>> connect_at(
    socket::SocketAddress address, Info client, ConnectOptions options = {}) {
    return detail::open_connection(std::move(address), std::move(client), options);
}

}  // namespace rulvo_rpc::client
