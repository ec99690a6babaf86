#pragma once
// The daemon side of the supervisor tests: a connector that answers each attempt from a script (a failure, or a
// connection to a scripted daemon on a socket in a temporary folder), and that daemon's script.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_test_server.hpp"
#include "daemon/supervise.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/socket.hpp"

namespace rulvo_desktop_test {

class ScriptedConnector final : public rulvo_desktop_lib::daemon::Connector {
public:
    // One attempt's answer: a failure, or nothing for a connection to the scripted daemon.
    using Answer = std::optional<rulvo_rpc::error::TunnelError>;

    ScriptedConnector(std::filesystem::path socket, std::function<void(std::string)> note,
                      std::function<void()> exhausted)
        : m_socket(std::move(socket)), m_note(std::move(note)), m_exhausted(std::move(exhausted)) {}

    std::deque<Answer> answers;
    std::optional<rulvo_rpc::error::TunnelError> missing_daemon;

    std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() override {
        if (missing_daemon) return std::unexpected(*missing_daemon);
        return std::filesystem::path("/opt/rulvo/rulvo");
    }
    boost::asio::awaitable<Connected> connect(rulvo_rpc::types::ClientInfo identity) override {
        m_note("connect");
        co_return co_await next(std::move(identity));
    }
    boost::asio::awaitable<Connected> connect_or_start(rulvo_rpc::types::ClientInfo identity,
                                                       std::filesystem::path daemon) override {
        m_note("connect_or_start " + daemon.string());
        co_return co_await next(std::move(identity));
    }

private:
    boost::asio::awaitable<Connected> next(rulvo_rpc::types::ClientInfo identity) {
        if (answers.empty()) {
            // The script is over: the test stops here, with this attempt never answered.
            m_exhausted();
            boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                              boost::asio::steady_timer::time_point::max());
            co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            co_return std::unexpected(rulvo_rpc::error::TunnelError::daemon_down("the test ended"));
        }
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (answer) co_return std::unexpected(std::move(*answer));
        rulvo_rpc::client::ConnectOptions options;
        options.request_timeout = std::chrono::seconds(5);
        auto address = rulvo_rpc::socket::SocketAddress::at_path(m_socket);
        co_return co_await rulvo_rpc::client::connect_at(std::move(address), std::move(identity), options);
    }

    std::filesystem::path m_socket;
    std::function<void(std::string)> m_note;
    std::function<void()> m_exhausted;
};

// What the scripted daemon answers on each connection.
struct DaemonScript {
    // The results of `rulvo_settings_get` and `rulvo_sites`, as JSON; nothing answers an error object.
    std::optional<std::string> settings = R"({"notify_on_down":true,"use_system_cloudflared":false})";
    std::optional<std::string> sites = "[]";
    // Closes the connection on receiving this method instead of answering it.
    std::optional<std::string> close_on;
    bool subscription_refused = false;
    // Items pushed on the event subscription once it is open, as given.
    std::vector<std::string> events;
    // Called once the items are pushed (on the test's thread); then the daemon closes the connection, or holds it
    // until the client goes when `hold` is set.
    std::function<void()> after_events;
    bool hold = false;
    // Ends the subscription after the items (as a client ends one that fell behind) and holds the connection.
    bool end_subscription = false;
};

boost::asio::awaitable<void> play(rulvo_test::ServerSession& session, const DaemonScript& script);

}  // namespace rulvo_desktop_test
