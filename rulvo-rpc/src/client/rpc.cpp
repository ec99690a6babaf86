// The JSON-RPC 2.0 client over Beast's WebSocket on a Unix-domain stream. All socket work and the tables of pending
// calls and subscriptions live on one strand; callers on any executor hand work to it and wait on a channel of their
// own.

#include "rulvo_rpc/client/client.hpp"

#include "client/envelope.hpp"
#include "rulvo_rpc/client/paths.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sys/un.h>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace rulvo_rpc::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using error::ClientFailure;
using error::TunnelError;

namespace {

using Strand = asio::strand<asio::any_io_executor>;
using Socket = asio::local::stream_protocol::socket;
using WebSocket = websocket::stream<Socket>;
// A wake-up with room for one: a wake sent while nobody waits is kept, so none is lost.
using Wake = asio::experimental::concurrent_channel<void(error_code)>;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The handshake's fixed URL is ws://localhost/; the daemon sees this as the Host header.
constexpr std::string_view handshake_host = "localhost";
constexpr std::string_view handshake_target = "/";

std::string describe_end(const error_code& ec) {
    if (ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset)
        return fmt::format("the connection, which the daemon ended ({})", ec.message());
    return fmt::format("the connection after a failure ({})", ec.message());
}

}  // namespace

namespace detail {

// One caller's wait for its answer.
struct CallState {
    explicit CallState(const asio::any_io_executor& ex) : wake(ex, 1) {}
    Wake wake;
    std::optional<CallResult<std::string>> result;  // set on the strand before the wake
};

// One item of a subscription: its raw text, or the reader's failure text when its notification did not read.
using Item = std::expected<std::string, std::string>;

// Shared by the connection (while the subscription is registered) and the subscriber's handle.
struct SubscriptionState {
    explicit SubscriptionState(const asio::any_io_executor& ex) : wake(ex, 1) {}
    Wake wake;
    std::mutex mutex;
    std::deque<Item> items;
    bool ended = false;

    // Set on the strand once the daemon has answered the subscribe request.
    std::string id_json;
    std::string key;
    std::string unsubscribe_method;
    bool registered = false;

    void push(Item item) {
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(item));
        }
        wake.try_send(error_code{});
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wake.try_send(error_code{});
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Strand strand, WebSocket ws, ConnectOptions options)
        : m_strand(std::move(strand)), m_ws(std::move(ws)), m_options(options), m_deadline_timer(m_strand) {}

    void start() {
        m_ws.text(true);
        asio::co_spawn(
            m_strand, [self = shared_from_this()] { return self->read_loop(); }, asio::detached);
    }

    [[nodiscard]] const Strand& strand() const noexcept { return m_strand; }
    [[nodiscard]] const ConnectOptions& options() const noexcept { return m_options; }
    std::uint64_t next_id() noexcept { return m_next_id.fetch_add(1, std::memory_order_relaxed); }

    [[nodiscard]] std::optional<std::string> end_reason() const {
        std::lock_guard lock(m_end_mutex);
        return m_end_reason;
    }

    // Registers a wait for the end; false when the connection has already ended.
    bool wait_for_end(std::shared_ptr<Wake> wake) {
        std::lock_guard lock(m_end_mutex);
        if (m_end_reason) return false;
        m_end_waiters.push_back(std::move(wake));
        return true;
    }

    // On the strand from here on.

    void start_call(std::uint64_t id, std::shared_ptr<CallState> call, std::string message,
                    std::shared_ptr<SubscriptionState> subscription) {
        if (m_ended) return complete(*call, std::unexpected(ClientFailure::restart_needed(m_end_cause)));
        if (m_pending.size() >= m_options.max_requests_in_flight)
            return complete(*call, std::unexpected(ClientFailure::custom(fmt::format(
                                       "more than {} requests in flight", m_options.max_requests_in_flight))));
        m_pending.emplace(id, Pending{std::move(call), std::move(subscription)});
        // Every request has the same limit, so deadlines come in the order the requests do.
        m_deadlines.emplace_back(std::chrono::steady_clock::now() + m_options.request_timeout, id);
        arm_deadline_timer();
        send(std::move(message));
    }

    // The caller gave up (time-out or abandoned). A subscribe request stays known without its caller, so that a late
    // answer is unsubscribed at once instead of leaving a subscription nobody reads.
    void forget(std::uint64_t id) {
        const auto it = m_pending.find(id);
        if (it == m_pending.end()) return;
        if (it->second.subscription) {
            it->second.call.reset();
        } else {
            m_pending.erase(it);
        }
    }

    // One timer for all requests, set to the oldest deadline; it is moved only when it fires.
    void arm_deadline_timer() {
        if (m_timer_armed || m_deadlines.empty() || m_ended) return;
        m_timer_armed = true;
        m_deadline_timer.expires_at(m_deadlines.front().first);
        m_deadline_timer.async_wait([self = shared_from_this()](error_code) {
            self->m_timer_armed = false;
            self->expire_requests();
        });
    }

    void expire_requests() {
        if (m_ended) return;
        const auto now = std::chrono::steady_clock::now();
        while (!m_deadlines.empty() && m_deadlines.front().first <= now) {
            const std::uint64_t id = m_deadlines.front().second;
            m_deadlines.pop_front();
            const auto it = m_pending.find(id);
            if (it == m_pending.end()) continue;
            if (it->second.call && it->second.subscription) {
                // Its answer may still come and must then be unsubscribed; it is watched for one more period.
                complete(*it->second.call, std::unexpected(ClientFailure::request_timeout()));
                it->second.call.reset();
                m_deadlines.emplace_back(now + m_options.request_timeout, id);
            } else {
                if (it->second.call) complete(*it->second.call, std::unexpected(ClientFailure::request_timeout()));
                m_pending.erase(it);
            }
        }
        arm_deadline_timer();
    }

    // Answered requests at the head of the deadline queue need no watching any more.
    void drop_answered_deadlines() {
        while (!m_deadlines.empty() && !m_pending.contains(m_deadlines.front().second)) m_deadlines.pop_front();
    }

    void drop_subscription(const std::shared_ptr<SubscriptionState>& state) {
        if (!state->registered) return;
        unregister(*state);
        if (!m_ended) send_unsubscribe(*state);
    }

    static Subscription make_subscription(std::shared_ptr<Connection> connection,
                                          std::shared_ptr<SubscriptionState> state) {
        return Subscription(std::move(connection), std::move(state));
    }

    void shutdown(std::string reason) {
        if (m_ended) return;
        end(std::move(reason));
    }

private:
    struct Pending {
        std::shared_ptr<CallState> call;  // empty once the caller gave up
        std::shared_ptr<SubscriptionState> subscription;
    };

    static void complete(CallState& call, CallResult<std::string> result) {
        call.result = std::move(result);
        call.wake.try_send(error_code{});
    }

    asio::awaitable<void> read_loop() {
        auto self = shared_from_this();
        beast::flat_buffer buffer;
        while (!m_ended) {
            // One whole message; Beast refuses one over the size limit, which ends the connection.
            auto [ec, size] = co_await m_ws.async_read(buffer, use_tuple);
            if (m_ended) break;
            if (ec) {
                end(describe_end(ec));
                break;
            }
            const auto data = buffer.cdata();
            handle(std::string_view(static_cast<const char*>(data.data()), data.size()));
            buffer.consume(buffer.size());
        }
    }

    void handle(std::string_view text) {
        const Incoming message = detail::parse_incoming(text);
        // A message that names whom it concerns costs only that call or item when part of it does not read.
        if (message.has_id) {
            if (message.id) answer(*message.id, message);
            return;
        }
        if (message.subscription) return notify(*message.subscription, message);
        if (message.problem) {
            // The daemon speaks something we cannot follow: nothing it sends can be trusted to answer our calls.
            end(fmt::format("the connection after an unreadable message ({})", *message.problem));
        }
    }

    void answer(std::uint64_t id, const Incoming& message) {
        const auto it = m_pending.find(id);
        if (it == m_pending.end()) return;  // a late answer to a call that gave up
        Pending pending = std::move(it->second);
        m_pending.erase(it);
        drop_answered_deadlines();

        CallResult<std::string> result = outcome_of(message);

        if (pending.subscription && result) {
            const auto key = detail::subscription_key(*result);
            if (!key || m_subscriptions.contains(*key)) {
                result = std::unexpected(ClientFailure::invalid_subscription_id());
            } else {
                SubscriptionState& state = *pending.subscription;
                state.id_json = *result;
                state.key = *key;
                state.registered = true;
                m_subscriptions.emplace(*key, pending.subscription);
                if (!pending.call) drop_subscription(pending.subscription);
            }
        }
        if (pending.call) complete(*pending.call, std::move(result));
    }

    static CallResult<std::string> outcome_of(const Incoming& message) {
        if (message.problem) return std::unexpected(ClientFailure::parse_error(*message.problem));
        if (message.result) return std::string(*message.result);
        if (message.error)
            return std::unexpected(ClientFailure::call(
                error::RpcErrorObject{message.error->code, message.error->message, message.error->data}));
        if (message.has_error) return std::unexpected(ClientFailure::parse_error(message.error_problem));
        return std::unexpected(ClientFailure::parse_error("an answer without `result` or `error`"));
    }

    void notify(const std::string& key, const Incoming& message) {
        const auto it = m_subscriptions.find(key);
        if (it == m_subscriptions.end()) return;  // unknown, or already unsubscribed
        const std::shared_ptr<SubscriptionState> state = it->second;
        if (!message.problem && !message.item) {
            if (message.subscription_error) unregister(*state);
            return;
        }
        bool full = false;
        {
            std::lock_guard lock(state->mutex);
            full = state->items.size() >= m_options.max_buffered_notifications;
        }
        if (!full) {
            if (message.problem) return state->push(std::unexpected(*message.problem));
            return state->push(std::string(*message.item));
        }
        // A subscriber that does not keep up loses its subscription rather than items in the middle of it.
        unregister(*state);
        send_unsubscribe(*state);
    }

    void unregister(SubscriptionState& state) {
        if (!state.registered) return;
        state.registered = false;
        m_subscriptions.erase(state.key);
        state.end();
    }

    void send_unsubscribe(const SubscriptionState& state) {
        send(detail::request_text(next_id(), state.unsubscribe_method, "[" + state.id_json + "]"));
    }

    void send(std::string message) {
        m_outbox.push_back(std::move(message));
        if (!m_writing) write_next();
    }

    void write_next() {
        if (m_outbox.empty() || m_ended) return;
        m_writing = true;
        // The socket's executor is the strand, so the completion runs there too.
        m_ws.async_write(asio::buffer(m_outbox.front()), [self = shared_from_this()](error_code ec, std::size_t) {
            self->m_writing = false;
            if (self->m_ended) return;
            if (ec) return self->end(describe_end(ec));
            self->m_outbox.pop_front();
            self->write_next();
        });
    }

    void end(std::string cause) {
        if (m_ended) return;
        m_ended = true;
        m_end_cause = cause;
        error_code ignored;
        beast::get_lowest_layer(m_ws).close(ignored);
        m_outbox.clear();
        m_deadline_timer.cancel();
        m_deadlines.clear();

        for (auto& [id, pending] : m_pending)
            if (pending.call) complete(*pending.call, std::unexpected(ClientFailure::restart_needed(cause)));
        m_pending.clear();

        // Recorded before the subscriptions end, so a subscriber that sees its stream end can tell a closed
        // connection from a dropped subscription.
        std::vector<std::shared_ptr<Wake>> waiters;
        {
            std::lock_guard lock(m_end_mutex);
            m_end_reason = std::move(cause);
            waiters.swap(m_end_waiters);
        }
        for (auto& [key, state] : m_subscriptions) {
            state->registered = false;
            state->end();
        }
        m_subscriptions.clear();
        for (const auto& wake : waiters) wake->try_send(error_code{});
    }

    using Incoming = detail::Incoming;

    Strand m_strand;
    WebSocket m_ws;
    const ConnectOptions m_options;
    std::atomic<std::uint64_t> m_next_id{0};

    // Strand only.
    bool m_ended = false;
    std::string m_end_cause;
    bool m_writing = false;
    std::deque<std::string> m_outbox;
    std::unordered_map<std::uint64_t, Pending> m_pending;
    asio::steady_timer m_deadline_timer;
    bool m_timer_armed = false;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> m_deadlines;
    std::unordered_map<std::string, std::shared_ptr<SubscriptionState>> m_subscriptions;

    mutable std::mutex m_end_mutex;
    std::optional<std::string> m_end_reason;
    std::vector<std::shared_ptr<Wake>> m_end_waiters;
};

}  // namespace detail

using detail::Connection;
using detail::SubscriptionState;

// Closes the connection when the last copy of the client goes.
struct Client::Owner {
    explicit Owner(std::shared_ptr<Connection> c) : connection(std::move(c)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        asio::post(connection->strand(), [c = connection] { c->shutdown("the connection, which the client closed"); });
    }
    std::shared_ptr<Connection> connection;
};

namespace {

// Sends one request and waits for its answer, at most the request time limit.
asio::awaitable<CallResult<std::string>> run_call(std::shared_ptr<Connection> connection, std::string method,
                                                  std::optional<std::string> params,
                                                  std::shared_ptr<SubscriptionState> subscription) {
    const auto ex = co_await asio::this_coro::executor;
    const std::uint64_t id = connection->next_id();
    std::string message = detail::request_text(id, method, params);
    if (message.size() > connection->options().max_message_size)
        co_return std::unexpected(
            ClientFailure::custom(fmt::format("request of {} bytes is over the {}-byte message limit", message.size(),
                                              connection->options().max_message_size)));

    auto call = std::make_shared<detail::CallState>(ex);
    asio::post(connection->strand(), [connection, id, call, message = std::move(message), subscription]() mutable {
        connection->start_call(id, call, std::move(message), std::move(subscription));
    });

    // The answer, a failure, or the time-out, which the connection's timer gives.
    const auto [ec] = co_await call->wake.async_receive(use_tuple);
    if (!ec && call->result) co_return std::move(*call->result);

    // The caller gave up waiting: should the answer still come, it is dropped.
    asio::post(connection->strand(), [connection, id] { connection->forget(id); });
    co_return std::unexpected(ClientFailure::custom("the caller stopped waiting for the answer"));
}

asio::awaitable<CallResult<Subscription>> run_subscribe(std::shared_ptr<Connection> connection, std::string method,
                                                        std::optional<std::string> params,
                                                        std::string unsubscribe_method) {
    auto state = std::make_shared<SubscriptionState>(asio::any_io_executor(connection->strand()));
    state->unsubscribe_method = std::move(unsubscribe_method);
    auto answer = co_await run_call(connection, std::move(method), std::move(params), state);
    if (!answer) {
        // Should the daemon have opened it after all, nobody would read it.
        asio::post(connection->strand(), [connection, state] { connection->drop_subscription(state); });
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return detail::Connection::make_subscription(std::move(connection), std::move(state));
}

asio::awaitable<std::optional<detail::Item>> next_item(std::shared_ptr<SubscriptionState> state) {
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->items.empty()) {
                detail::Item item = std::move(state->items.front());
                state->items.pop_front();
                co_return item;
            }
            if (state->ended) co_return std::nullopt;
        }
        auto [ec] = co_await state->wake.async_receive(use_tuple);
        if (ec) co_return std::nullopt;  // the waiter was cancelled
    }
}

asio::awaitable<std::optional<std::string>> next_text(std::shared_ptr<SubscriptionState> state) {
    for (;;) {
        auto item = co_await next_item(state);
        if (!item) co_return std::nullopt;
        if (*item) co_return std::move(**item);
    }
}

asio::awaitable<std::optional<CallResult<std::string>>> next_checked(std::shared_ptr<SubscriptionState> state) {
    auto item = co_await next_item(std::move(state));
    if (!item) co_return std::nullopt;
    if (!*item) co_return std::unexpected(ClientFailure::parse_error(item->error()));
    co_return std::move(**item);
}

asio::awaitable<std::string> wait_closed(std::shared_ptr<Connection> connection) {
    auto wake = std::make_shared<Wake>(co_await asio::this_coro::executor, 1);
    if (connection->wait_for_end(wake)) co_await wake->async_receive(use_tuple);
    co_return connection->end_reason().value_or(std::string("the connection"));
}

}  // namespace

Subscription::Subscription(std::shared_ptr<Connection> connection, std::shared_ptr<SubscriptionState> state)
    : m_connection(std::move(connection)), m_state(std::move(state)) {}

Subscription::Subscription(Subscription&&) noexcept = default;

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Subscription old(std::move(*this));
        m_connection = std::move(other.m_connection);
        m_state = std::move(other.m_state);
    }
    return *this;
}

Subscription::~Subscription() {
    if (!m_connection || !m_state) return;
    asio::post(m_connection->strand(), [c = m_connection, s = m_state] { c->drop_subscription(s); });
}

asio::awaitable<std::optional<std::string>> Subscription::next() { return next_text(m_state); }

asio::awaitable<std::optional<CallResult<std::string>>> Subscription::next_or_failure() {
    return next_checked(m_state);
}

const std::string& Subscription::id() const noexcept { return m_state->id_json; }

asio::awaitable<CallResult<std::string>> Client::call(std::string method, std::optional<std::string> params) const {
    return run_call(m_owner->connection, std::move(method), std::move(params), nullptr);
}

asio::awaitable<CallResult<Subscription>> Client::subscribe(std::string method, std::optional<std::string> params,
                                                            std::string unsubscribe_method) const {
    return run_subscribe(m_owner->connection, std::move(method), std::move(params), std::move(unsubscribe_method));
}

asio::awaitable<std::string> Client::closed() const { return wait_closed(m_owner->connection); }

bool Client::is_closed() const { return m_owner->connection->end_reason().has_value(); }

const ConnectOptions& Client::options() const noexcept { return m_owner->connection->options(); }

namespace {

// The endpoint of a local-socket name. Asio would throw for a name longer than a socket address holds, so that is the
// system's own "too long" failure here.
std::expected<asio::local::stream_protocol::endpoint, std::string> endpoint_of(const socket::LocalSocketName& name) {
    std::string bytes(name.bytes);
    // The namespaced form is Linux's abstract namespace: a leading NUL byte.
    if (name.kind == socket::LocalSocketName::Kind::namespaced) bytes.insert(bytes.begin(), '\0');
    if (bytes.size() >= sizeof(sockaddr_un::sun_path))
        return std::unexpected(std::make_error_code(std::errc::filename_too_long).message());
    return asio::local::stream_protocol::endpoint(bytes);
}

// "The WebSocket handshake was declined by the remote peer" says nothing of why; the status does.
std::string handshake_failure(const error_code& ec, const websocket::response_type& response) {
    if (ec == websocket::error::upgrade_declined && response.result_int() != 0)
        return fmt::format("{} (HTTP {} {})", ec.message(), response.result_int(), std::string_view(response.reason()));
    return ec.message();
}

}  // namespace

asio::awaitable<std::expected<Client, TunnelError>> detail::open_connection(socket::SocketAddress address,
                                                                            types::ClientInfo client,
                                                                            ConnectOptions options) {
    // The name to connect to; a NUL byte cannot be in one.
    const auto name = address.to_name();
    if (!name) co_return std::unexpected(TunnelError::daemon_down(name.error().message));
    const auto endpoint = endpoint_of(*name);
    if (!endpoint) co_return std::unexpected(TunnelError::daemon_down(endpoint.error()));

    // Everything of this connection runs on one strand.
    Strand strand = asio::make_strand(co_await asio::this_coro::executor);
    Socket stream(strand);

    // Connect the socket; the system's text names what is wrong (missing, refused, no permission).
    {
        auto [ec] = co_await stream.async_connect(*endpoint, use_tuple);
        if (ec) co_return std::unexpected(TunnelError::daemon_down(ec.message()));
    }

    // The caller's identity as the header value, refused before any handshake when it cannot travel as one.
    const auto header = socket::client_header_value(client);
    if (!header) co_return std::unexpected(header.error());
    if (auto usable = socket::check_header_value(*header); !usable) co_return std::unexpected(usable.error());

    // The handshake with our one extra header, within its time limit; Beast closes the socket when it passes.
    WebSocket ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout{options.handshake_timeout, websocket::stream_base::none(), false});
    ws.set_option(websocket::stream_base::decorator([value = *header](websocket::request_type& request) {
        request.erase(beast::http::field::user_agent);
        request.set(socket::client_header_name, value);
    }));
    ws.read_message_max(options.max_message_size);
    websocket::response_type response;
    {
        auto [ec] = co_await ws.async_handshake(response, handshake_host, handshake_target, use_tuple);
        if (ec) co_return std::unexpected(TunnelError::daemon_down(handshake_failure(ec, response)));
    }
    // From here on only each request has a time limit: no idle limit, no pings.
    ws.set_option(
        websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});

    auto connection = std::make_shared<Connection>(std::move(strand), std::move(ws), options);
    connection->start();
    co_return Client(std::make_shared<Client::Owner>(std::move(connection)));
}

// Plain functions: the borrowed identity is copied while the caller's braced temporaries still live, and the coroutine
// gets only what it owns.
asio::awaitable<std::expected<Client, TunnelError>> connect(ClientInfoRef client, ConnectOptions options) {
    return detail::open_connection(socket_address(), client.owned(), options);
}

asio::awaitable<std::expected<Client, TunnelError>> connect_at(socket::SocketAddress address, ClientInfoRef client,
                                                               ConnectOptions options) {
    return detail::open_connection(std::move(address), client.owned(), options);
}

}  // namespace rulvo_rpc::client
