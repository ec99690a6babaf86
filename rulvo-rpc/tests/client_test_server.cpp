/*
 * Runs the scripted test server. TestServer binds a Unix stream acceptor at the given path and
 * starts an accept loop. The loop counts each connection and spawns a detached coroutine that runs
 * the script on a ServerSession. A ServerSession wraps a Beast WebSocket stream over the accepted
 * socket: the script reads the HTTP upgrade request, accepts or refuses it, and then exchanges
 * text messages. The shared Impl is held by every coroutine through shared_from_this, so running
 * sessions outlive the TestServer, whose destructor only closes the acceptor. The JSON helpers
 * build JSON-RPC answers and notifications by string concatenation.
 */
#include "client_test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace rulvo_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Socket = asio::local::stream_protocol::socket;

namespace {
// Operations report their error code in a tuple instead of throwing, so a client that has gone
// shows up as false or an empty result to the script.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}

struct ServerSession::Impl {
    // Raises the stream's message size limit to 64 MiB (64 * 1024 * 1024 bytes), so large test
    // messages are not refused on read.
    explicit Impl(Socket socket) : ws(std::move(socket)) { ws.read_message_max(64 * 1024 * 1024); }
    websocket::stream<Socket> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Lets read_handshake run more than once without reading a second request off the socket.
    bool request_read = false;
    // Set only by a successful accept; hold uses it to choose between WebSocket reads and raw byte
    // reads.
    bool open = false;
};

ServerSession::ServerSession(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ServerSession::~ServerSession() = default;

asio::awaitable<bool> ServerSession::read_handshake() {
    // Once the request is in, a script can check headers and then call accept, which reuses the
    // stored request.
    if (m_impl->request_read) co_return true;
    // Reads from the raw socket, because the WebSocket layer is not open yet; the buffer may keep
    // bytes that arrived after the request.
    auto [ec, n] = co_await http::async_read(m_impl->ws.next_layer(), m_impl->buffer, m_impl->request, use_tuple);
    m_impl->request_read = !ec;
    co_return !ec;
}

std::optional<std::string> ServerSession::header(std::string_view name) const {
    const auto it = m_impl->request.find(name);
    if (it == m_impl->request.end()) return std::nullopt;
    return std::string(it->value());
}

std::string ServerSession::target() const { return std::string(m_impl->request.target()); }

std::size_t ServerSession::header_count() const {
    return static_cast<std::size_t>(std::distance(m_impl->request.begin(), m_impl->request.end()));
}

asio::awaitable<bool> ServerSession::accept() {
    if (!co_await read_handshake()) co_return false;
    // Passing the stored request makes Beast answer that request instead of reading a new one.
    auto [ec] = co_await m_impl->ws.async_accept(m_impl->request, use_tuple);
    m_impl->open = !ec;
    co_return !ec;
}

asio::awaitable<void> ServerSession::refuse(unsigned status) {
    if (!co_await read_handshake()) co_return;
    // 11 is HTTP/1.1; the status is cast from any unsigned value unchecked.
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    response.body() = "no";
    // Sets Content-Length from the body, so the client knows where the response ends.
    response.prepare_payload();
    co_await http::async_write(m_impl->ws.next_layer(), response, use_tuple);
}

asio::awaitable<void> ServerSession::send_raw(std::string bytes) {
    // Skips WebSocket framing entirely, and a write error is ignored.
    co_await asio::async_write(m_impl->ws.next_layer(), asio::buffer(bytes), use_tuple);
}

asio::awaitable<std::optional<std::string>> ServerSession::read() {
    // The handshake's buffer may hold the start of the first message; it is reused for every message after.
    beast::flat_buffer& buffer = m_impl->buffer;
    auto [ec, n] = co_await m_impl->ws.async_read(buffer, use_tuple);
    if (ec) co_return std::nullopt;
    std::string text = beast::buffers_to_string(buffer.data());
    // Empties the buffer after copying, so the next read starts with no leftover bytes.
    buffer.consume(buffer.size());
    co_return text;
}

asio::awaitable<bool> ServerSession::send(std::string text) {
    // Outgoing frames are marked as text rather than binary.
    m_impl->ws.text(true);
    auto [ec, n] = co_await m_impl->ws.async_write(asio::buffer(text), use_tuple);
    co_return !ec;
}

asio::awaitable<void> ServerSession::close() {
    co_await m_impl->ws.async_close(websocket::close_code::normal, use_tuple);
}

asio::awaitable<void> ServerSession::hold() {
    if (m_impl->open) {
        // Keeps reading until read returns nothing, which happens on any read error or close.
        while (co_await read()) {}
        co_return;
    }
    // Before the handshake: wait for the client to close its end.
    char byte = 0;
    for (;;) {
        // Reads one byte at a time only to notice end of file or an error; the bytes themselves
        // are dropped.
        auto [ec, n] = co_await m_impl->ws.next_layer().async_read_some(asio::buffer(&byte, 1), use_tuple);
        if (ec) co_return;
    }
}

void ServerSession::drop() {
    boost::system::error_code ignored;
    // Closes the socket with no close frame; the error is ignored, so this also works on a socket
    // that is already closed.
    m_impl->ws.next_layer().close(ignored);
}

struct TestServer::Impl : std::enable_shared_from_this<Impl> {
    Impl(const asio::any_io_executor& ex, Script s) : acceptor(ex), script(std::move(s)) {}
    asio::local::stream_protocol::acceptor acceptor;
    Script script;
    std::atomic<int> connections{0};

    asio::awaitable<void> accept_loop() {
        // Holds the Impl alive while the loop waits, even after the TestServer is gone.
        auto self = shared_from_this();
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            // Any accept error ends the loop, including the cancellation caused by the destructor
            // closing the acceptor.
            if (ec) co_return;
            ++connections;
            // Sessions run detached, so the loop accepts the next client without waiting for the
            // script to finish.
            asio::co_spawn(acceptor.get_executor(), run_session(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> run_session(Socket socket) {
        // Keeps the script and acceptor alive for as long as this session runs.
        auto self = shared_from_this();
        ServerSession session(std::make_unique<ServerSession::Impl>(std::move(socket)));
        co_await script(session);
    }
};

TestServer::TestServer(const asio::any_io_executor& ex, const std::filesystem::path& socket_path, Script script)
    : m_impl(std::make_shared<Impl>(ex, std::move(script))) {
    // bind throws if a socket file already exists at the path, so callers must remove it before
    // serving again.
    std::filesystem::create_directories(socket_path.parent_path());
    const asio::local::stream_protocol::endpoint endpoint(socket_path.string());
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    asio::co_spawn(
        ex, [impl = m_impl] { return impl->accept_loop(); }, asio::detached);
}

TestServer::~TestServer() {
    boost::system::error_code ignored;
    // Closing the acceptor cancels the pending accept, which ends accept_loop.
    m_impl->acceptor.close(ignored);
}

int TestServer::connections() const noexcept { return m_impl->connections.load(); }

std::string id_of(const std::string& request) {
    // Serializes the id back to JSON text, so a number stays unquoted and a string keeps its
    // quotes; for example {"id":2,...} gives 2. Throws if the request is not an object with an id.
    return boost::json::serialize(boost::json::parse(request).as_object().at("id"));
}

std::string method_of(const std::string& request) {
    return std::string(boost::json::parse(request).as_object().at("method").as_string());
}

std::string result_answer(const std::string& request, std::string_view result_json) {
    // result_json is inserted verbatim; a request with id 0 and result 7 gives
    // {"jsonrpc":"2.0","id":0,"result":7}.
    return R"({"jsonrpc":"2.0","id":)" + id_of(request) + R"(,"result":)" + std::string(result_json) + "}";
}

std::string notification(std::string_view subscription_json, std::string_view item_json) {
    // The method name is fixed and both JSON pieces are pasted in unchecked, so callers control
    // whether the subscription id is a number or a string.
    return R"({"jsonrpc":"2.0","method":"rulvo_event","params":{"subscription":)" + std::string(subscription_json) +
           R"(,"result":)" + std::string(item_json) + "}}";
}

}  // namespace rulvo_test
