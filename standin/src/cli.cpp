#include "cli.hpp"

#include "socket_place.hpp"

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/socket.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace rulvo_standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// One blocking connection: a command-line call is one request and one answer.
class CliConnection {
public:
    explicit CliConnection(asio::io_context& io) : m_ws(io) {}

    std::expected<void, std::string> open(const std::filesystem::path& socket_path) {
        boost::system::error_code ec;
        beast::get_lowest_layer(m_ws).connect(asio::local::stream_protocol::endpoint(socket_path.string()), ec);
        if (ec) return std::unexpected(fmt::format("rulvo daemon is not reachable: {}", ec.message()));
        const auto header = rulvo_rpc::socket::client_header_value({.kind = rulvo_rpc::types::ClientKind::Cli, .name = {}});
        m_ws.set_option(websocket::stream_base::decorator([header = header.value_or("")](websocket::request_type& request) {
            request.set(rulvo_rpc::socket::client_header_name, header);
        }));
        m_ws.handshake("rulvo", "/", ec);
        if (ec) return std::unexpected(fmt::format("rulvo daemon is not reachable: {}", ec.message()));
        return {};
    }

    // The result, or the sentence to show: the daemon's message and hint for a domain failure.
    std::expected<boost::json::value, std::string> call(std::string_view method, const boost::json::array& params) {
        boost::json::object request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}};
        if (!params.empty()) request["params"] = params;
        boost::system::error_code ec;
        m_ws.write(asio::buffer(boost::json::serialize(request)), ec);
        // Skip notifications until our answer comes.
        while (!ec) {
            beast::flat_buffer buffer;
            m_ws.read(buffer, ec);
            if (ec) break;
            auto answer = boost::json::parse(beast::buffers_to_string(buffer.data()), ec);
            if (ec) break;
            const auto* object = answer.if_object();
            if (!object || !object->contains("id")) continue;
            if (const auto* result = object->if_contains("result")) return *result;
            const auto* error = object->if_contains("error");
            if (!error || !error->is_object()) return std::unexpected(std::string("malformed answer"));
            const auto& error_object = error->get_object();
            if (const auto* data = error_object.if_contains("data")) {
                if (auto tunnel = rulvo_rpc::json::read_value<rulvo_rpc::error::TunnelError>(*data)) {
                    return std::unexpected(tunnel->hint ? fmt::format("{}\nhint: {}", tunnel->message, *tunnel->hint)
                                                        : tunnel->message);
                }
            }
            const auto* message = error_object.if_contains("message");
            return std::unexpected(message && message->is_string() ? std::string(message->get_string()) : "failed");
        }
        return std::unexpected(fmt::format("connection lost: {}", ec.message()));
    }

    // Lets go of the connection at once, so a stopping daemon does not wait for our goodbye.
    void drop() {
        boost::system::error_code ignored;
        beast::get_lowest_layer(m_ws).close(ignored);
    }

private:
    websocket::stream<asio::local::stream_protocol::socket> m_ws;
};

std::string text_of(const boost::json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

void print_site(const boost::json::value& site) {
    if (!site.is_object()) return;
    const auto& object = site.get_object();
    std::string urls;
    if (const auto* list = object.if_contains("urls"); list && list->is_array())
        for (const auto& url : list->get_array())
            if (url.is_string()) urls += fmt::format("{}{}", urls.empty() ? "" : " ", std::string_view(url.get_string()));
    fmt::print("{:<32} {:<7} {:<16} {:<28} {}\n", text_of(object, "id"), text_of(object, "kind"),
               text_of(object, "status"), text_of(object, "target"), urls);
}

} // namespace

int run_client_command(const Options& options, const std::filesystem::path& socket_path) {
    const bool stopping = options.command == Command::daemon_stop;
    if (stopping && !socket_answers(socket_path)) {
        fmt::print("rulvo daemon is not running\n");
        return 0;
    }
    asio::io_context io;
    CliConnection connection(io);
    if (auto opened = connection.open(socket_path); !opened) {
        fmt::print(stderr, "{}\nhint: rulvo daemon start\n", opened.error());
        return 1;
    }

    boost::json::array params;
    std::string_view method;
    switch (options.command) {
    case Command::daemon_stop: method = "rulvo_shutdown"; break;
    case Command::sites: method = "rulvo_sites"; break;
    case Command::site_start: method = "rulvo_site_start"; params.emplace_back(options.site_id); break;
    case Command::site_stop: method = "rulvo_site_stop"; params.emplace_back(options.site_id); break;
    default: return 2;
    }
    auto result = connection.call(method, params);
    if (!result) {
        fmt::print(stderr, "{}\n", result.error());
        return 1;
    }

    if (stopping) {
        connection.drop();
        // Done once the daemon's process has let go of its lock, so a start right after finds the place free.
        for (int i = 0; i < 200 && daemon_holds_lock(socket_path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (daemon_holds_lock(socket_path)) {
            fmt::print(stderr, "rulvo daemon is still stopping\n");
            return 1;
        }
        fmt::print("rulvo daemon stopped\n");
    } else if (const auto* sites = result->if_array()) {
        if (sites->empty()) fmt::print("no sites\n");
        for (const auto& site : *sites) print_site(site);
    } else {
        print_site(*result);
    }
    return 0;
}

} // namespace rulvo_standin
