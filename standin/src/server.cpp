/*
 * Runs the daemon's listening side on a Unix socket. run_daemon takes the lock, then builds a
 * Server, listens and starts it, reports readiness, and runs a single-threaded io_context until
 * stop ends it. Each accepted peer gets a session coroutine that reads the HTTP upgrade, checks
 * the client header, accepts the WebSocket and hands each message to the Daemon. A writer
 * coroutine drains that connection's queue. The Daemon answers through the Transport methods: send
 * queues text and wakes the writer, drop closes the socket, and after and probe schedule work on
 * the same io_context.
 */
#include "server.hpp"

#include "daemon.hpp"
#include "socket_place.hpp"
#include "transport.hpp"

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/socket.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace rulvo_standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using unix_socket = asio::local::stream_protocol::socket;
using namespace asio::experimental::awaitable_operators;

// Awaited operations hand back their error code in a tuple instead of throwing, so every coroutine
// here checks failures inline.
constexpr auto use_tuple = asio::as_tuple(use_awaitable);
// Largest WebSocket message a session reads, 10 MiB; a bigger one makes the read fail, which ends
// the session.
constexpr std::size_t max_message = 10 * 1024 * 1024;
// A reader this far behind is not keeping up; it is dropped rather than silently losing events.
constexpr std::size_t max_queued_bytes = 256 * 1024 * 1024;
// Time a new peer has to send its complete upgrade request before it is dropped without an answer.
constexpr auto handshake_limit = std::chrono::seconds(10);
// The failure text in probe_target spells out this limit by hand, so the two must change together.
constexpr auto probe_limit = std::chrono::seconds(2);
// Waits between failed accepts, doubling up to the last.
constexpr auto accept_pause_first = std::chrono::milliseconds(50);
// With these values the pauses run 50, 100, 200, 400, 800, 1000, 1000 … ms.
constexpr auto accept_pause_last = std::chrono::milliseconds(1000);

// State that one client's session (the reader) and its writer share through a shared_ptr. The
// queue holds whole messages and queued_bytes holds the sum of their sizes. The writer parks on
// wake with an infinite expiry, so cancelling wake is how it gets woken.
struct Connection {
    explicit Connection(unix_socket socket) : ws(std::move(socket)), wake(ws.get_executor()) {}

    websocket::stream<unix_socket> ws;
    std::deque<std::string> queue;
    std::size_t queued_bytes = 0;
    asio::steady_timer wake;
    bool closing = false;  // flush the queue, then close with a handshake
    // Set when the socket is closed, a write failed or the read loop ended; from then on send
    // ignores the connection and the writer exits.
    bool gone = false;
};

// Owns the acceptor, the live connections and the Daemon, and gives the Daemon its Transport.
// Every member is touched only on the one io_context thread.
class Server final : public Transport {
public:
    Server(asio::io_context& io, const Options& options, const std::filesystem::path& home,
           const std::filesystem::path& socket_path)
        : m_io(io),
          m_acceptor(io),
          m_socket_path(socket_path),
          m_daemon(*this, DaemonConfig{.home = home, .socket_path = socket_path, .options = options}) {}

    // Each step runs only when the one before it succeeded. The socket is narrowed to mode 0600
    // right after bind, before listen, and the result of chmod is not checked.
    std::expected<void, std::string> listen() {
        boost::system::error_code ec;
        asio::local::stream_protocol::endpoint endpoint(m_socket_path.string());
        m_acceptor.open(endpoint.protocol(), ec);
        if (!ec) m_acceptor.bind(endpoint, ec);
        if (!ec) ::chmod(m_socket_path.c_str(), 0600);
        if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return std::unexpected(fmt::format("cannot listen on {}: {}", m_socket_path.string(), ec.message()));
        return {};
    }

    // Call this after a successful listen. The daemon starts before the first accept is queued, so
    // no session can reach it unstarted.
    void start() {
        m_daemon.start();
        asio::co_spawn(m_io, accept_loop(), asio::detached);
    }

    // Transport
    void send(ConnectionId id, std::string text) override {
        // Text for an unknown, gone or closing connection is discarded without a word.
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second->gone || it->second->closing) return;
        Connection& connection = *it->second;
        // The size counts before the text is queued. For example, with 255 MiB waiting, a 2 MiB
        // message pushes the total past 256 MiB and the connection is dropped.
        connection.queued_bytes += text.size();
        if (connection.queued_bytes > max_queued_bytes) {
            // Gone first, and the daemon told later: the warning is itself a log line and an event, and sending it
            // from inside this send would come straight back here for the same connection.
            drop(id);
            asio::post(m_io, [this, id] { m_daemon.note_slow_reader(id); });
            return;
        }
        connection.queue.push_back(std::move(text));
        // The writer always checks the queue before it waits and everything runs on one thread, so
        // a cancel with no wait pending loses nothing.
        connection.wake.cancel();
    }

    // The connection stays in the map: closing the socket makes the session's pending read fail,
    // and the session then erases it and tells the daemon.
    void drop(ConnectionId id) override {
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second->gone) return;
        it->second->gone = true;
        // Nothing queued will be written any more.
        it->second->queue.clear();
        it->second->queued_bytes = 0;
        boost::system::error_code ignored;
        beast::get_lowest_layer(it->second->ws).shutdown(asio::socket_base::shutdown_both, ignored);
        beast::get_lowest_layer(it->second->ws).close(ignored);
        it->second->wake.cancel();
    }

    // The handler holds the timer alive through its captured shared_ptr. Work is skipped when the
    // timer was cancelled or the server is stopping. An exception is logged rather than escaping
    // into io.run.
    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto timer = std::make_shared<asio::steady_timer>(m_io, delay);
        timer->async_wait([timer, work = std::move(work), this](boost::system::error_code ec) {
            if (ec || m_stopping) return;
            try {
                work();
            } catch (const std::exception& fault) {
                fmt::print(stderr, "rulvo: timer work failed: {}\n", fault.what());
            }
        });
    }

    // done runs on the io_context thread with the failure sentence, or with nullopt when the
    // connect succeeded.
    void probe(const Target& target, std::function<void(std::optional<std::string>)> done) override {
        asio::co_spawn(m_io, probe_target(target),
                       [done = std::move(done)](std::exception_ptr, std::optional<std::string> failure) {
                           done(std::move(failure));
                       });
    }

    // Runs once; a second call returns at once. Closing the acceptor ends accept_loop, and
    // unlinking the path keeps new clients out. Marking every connection closing lets its writer
    // flush and send a close frame. The io_context stops when the last session ends, or when the
    // deadline below fires.
    void stop() override {
        if (m_stopping) return;
        m_stopping = true;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        ::unlink(m_socket_path.c_str());
        for (auto& [id, connection] : m_connections) {
            connection->closing = true;
            connection->wake.cancel();
        }
        // Whatever has not flushed by then is cut off.
        auto deadline = std::make_shared<asio::steady_timer>(m_io, std::chrono::seconds(2));
        // The handler captures the timer itself, which keeps it alive until it fires.
        deadline->async_wait([deadline, this](boost::system::error_code) { m_io.stop(); });
        // With no sessions left to end, nothing else would stop the io_context before the
        // deadline.
        if (m_connections.empty()) m_io.stop();
    }

private:
    awaitable<void> accept_loop() {
        auto pause = accept_pause_first;
        asio::steady_timer wait(m_io);
        while (!m_stopping) {
            auto [ec, socket] = co_await m_acceptor.async_accept(use_tuple);
            // operation_aborted is what closing the acceptor in stop produces.
            if (ec == asio::error::operation_aborted || m_stopping) co_return;
            if (!ec) {
                pause = accept_pause_first;
                asio::co_spawn(m_io, session(std::move(socket)), asio::detached);
                continue;
            }
            // Out of descriptors the pending connection stays queued and the next accept fails at once: waiting is
            // the only way not to spin. Said once for each run of failures.
            if (pause == accept_pause_first) m_daemon.note_accept_failure(ec.message());
            wait.expires_after(pause);
            co_await wait.async_wait(use_tuple);
            pause = std::min(pause * 2, accept_pause_last);
        }
    }

    // Refuses a handshake with a plain HTTP answer.
    static awaitable<void> refuse(unix_socket& socket, const http::request<http::empty_body>& request,
                                  http::status status, std::string why) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "text/plain");
        response.keep_alive(false);
        response.body() = std::move(why);
        response.prepare_payload();
        co_await http::async_write(socket, response, use_tuple);
        boost::system::error_code ignored;
        socket.shutdown(asio::socket_base::shutdown_both, ignored);
    }

    // Proceeds in order: upgrade request, upgrade check, client header, WebSocket accept,
    // registration, then the read loop. Returning early at any step destroys the socket with the
    // coroutine.
    awaitable<void> session(unix_socket socket) {
        // The upgrade request comes first; a peer that sends none within the limit is dropped.
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
        parser.header_limit(16 * 1024);
        asio::steady_timer limit(m_io, handshake_limit);
        // Whichever operation finishes first cancels the other. Index 1 means the timer won.
        auto read = co_await (http::async_read(socket, buffer, parser, use_tuple) || limit.async_wait(use_tuple));
        if (read.index() == 1) co_return;
        if (auto [ec, n] = std::get<0>(read); ec) co_return;
        const auto& request = parser.get();

        if (!websocket::is_upgrade(request)) {
            co_await refuse(socket, request, http::status::bad_request, "expected a WebSocket upgrade\n");
            co_return;
        }
        // Every client says who it is; without that the daemon cannot say who did what.
        auto header = request.find(rulvo_rpc::socket::client_header_name);
        if (header == request.end()) {
            co_await refuse(socket, request, http::status::bad_request, "missing x-rulvo-client header\n");
            co_return;
        }
        auto client = rulvo_rpc::json::read_text<rulvo_rpc::types::ClientInfo>(
            std::string_view(header->value().data(), header->value().size()));
        if (!client) {
            co_await refuse(socket, request, http::status::bad_request,
                            fmt::format("unreadable x-rulvo-client header: {}\n", client.error().to_string()));
            co_return;
        }

        // From here on the socket belongs to the connection, and the WebSocket stream is in text
        // mode for everything it writes.
        auto connection = std::make_shared<Connection>(std::move(socket));
        connection->ws.read_message_max(max_message);
        connection->ws.text(true);
        auto [accept_ec] = co_await connection->ws.async_accept(request, use_tuple);
        // A peer that completes its handshake while the server is stopping is never registered, so
        // stop does not wait for it.
        if (accept_ec || m_stopping) co_return;

        // Ids start at 1 and are not reused while the process runs.
        const ConnectionId id = ++m_last_id;
        m_connections.emplace(id, connection);
        m_daemon.connected(id, *client);
        // The connection is registered before the writer starts, so the daemon's first send from
        // connected is already queued when the writer first looks.
        asio::co_spawn(m_io, writer(id, connection), asio::detached);

        beast::flat_buffer message;
        // drop sets gone and closes the socket, which also makes the pending read fail, so either
        // route ends this loop.
        while (!connection->gone) {
            auto [ec, n] = co_await connection->ws.async_read(message, use_tuple);
            if (ec) break;
            if (!connection->ws.got_text()) {
                m_daemon.received_binary(id);
            } else {
                auto data = message.cdata();
                m_daemon.received(id, std::string_view(static_cast<const char*>(data.data()), data.size()));
            }
            // Clears the buffer so that each read holds exactly one message.
            message.consume(message.size());
        }
        connection->gone = true;
        connection->wake.cancel();
        // Erasing before disconnected means any send the daemon makes for this id from inside
        // disconnected is discarded.
        m_connections.erase(id);
        m_daemon.disconnected(id);
        // When this was the last session during a stop, the io_context can end at once instead of
        // waiting for the deadline.
        if (m_stopping && m_connections.empty()) m_io.stop();
    }

    // Sends one message at a time in queue order. queued_bytes drops before the write, so it
    // counts only messages still waiting.
    awaitable<void> writer(ConnectionId, std::shared_ptr<Connection> connection) {
        while (!connection->gone) {
            if (connection->queue.empty()) {
                if (connection->closing) break;
                // An infinite expiry means only a cancel from send, drop, stop or the session's
                // end wakes the writer.
                connection->wake.expires_at(asio::steady_timer::time_point::max());
                co_await connection->wake.async_wait(use_tuple);
                continue;
            }
            std::string text = std::move(connection->queue.front());
            connection->queue.pop_front();
            connection->queued_bytes -= text.size();
            auto [ec, n] = co_await connection->ws.async_write(asio::buffer(text), use_tuple);
            if (ec) {
                connection->gone = true;
                co_return;
            }
        }
        // A close frame is sent only on a stop, and only while the socket is still up.
        if (connection->closing && !connection->gone)
            co_await connection->ws.async_close(websocket::close_code::going_away, use_tuple);
    }

    // Resolves the host, then races the connect against probe_limit. The result is a failure
    // sentence, or nullopt when the connect succeeded.
    awaitable<std::optional<std::string>> probe_target(Target target) {
        asio::ip::tcp::resolver resolver(m_io);
        auto [resolve_ec, endpoints] =
            co_await resolver.async_resolve(target.host, std::to_string(target.port), use_tuple);
        if (resolve_ec) co_return fmt::format("cannot resolve {}: {}", target.host, resolve_ec.message());
        asio::ip::tcp::socket socket(m_io);
        asio::steady_timer limit(m_io, probe_limit);
        auto outcome = co_await (asio::async_connect(socket, endpoints, use_tuple) || limit.async_wait(use_tuple));
        if (outcome.index() == 1) co_return std::string("no answer within 2 seconds");
        if (auto [ec, endpoint] = std::get<0>(outcome); ec) co_return ec.message();
        co_return std::nullopt;
    }

    asio::io_context& m_io;
    asio::local::stream_protocol::acceptor m_acceptor;
    std::filesystem::path m_socket_path;
    std::map<ConnectionId, std::shared_ptr<Connection>> m_connections;
    ConnectionId m_last_id = 0;
    bool m_stopping = false;
    Daemon m_daemon;
};

}  // namespace

std::expected<void, std::string> run_daemon(const Options& options, const std::filesystem::path& home,
                                            const std::filesystem::path& socket_path) {
    // The lock must outlive io.run, and lives in this frame for that reason.
    auto lock = prepare_socket_place(socket_path);
    if (!lock) return std::unexpected(lock.error());

    // The concurrency hint of 1 matches the single thread that calls run below.
    asio::io_context io(1);
    Server server(io, options, home, socket_path);
    if (auto listening = server.listen(); !listening) return listening;
    server.start();

    if (options.ready_fd) {
        // The parent `daemon start` returns once this arrives.
        [[maybe_unused]] auto written = ::write(*options.ready_fd, "1", 1);
        ::close(*options.ready_fd);
    }

    asio::signal_set signals(io, SIGINT, SIGTERM);
    // The handler captures server by reference, which is valid because io.run returns before
    // server is destroyed.
    signals.async_wait([&](boost::system::error_code ec, int) {
        if (!ec) server.stop();
    });
    // The pending accept keeps this running until stop stops the io_context.
    io.run();
    ::unlink(socket_path.c_str());
    return {};
}

}  // namespace rulvo_standin
