#include "daemon/supervise.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <utility>

#include "binary/rulvo_binary.hpp"
#include "daemon/connection.hpp"
#include "daemon/marks.hpp"
#include "daemon/relay.hpp"
#include "daemon/state.hpp"
#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/start.hpp"

namespace rulvo_desktop_lib::daemon {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::client::Client;
using rulvo_rpc::types::ClientInfo;

namespace {

class DaemonConnector final : public Connector {
public:
    std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() override {
        return binary::rulvo_binary();
    }
    asio::awaitable<Connected> connect(ClientInfo identity) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
    asio::awaitable<Connected> connect_or_start(ClientInfo identity, std::filesystem::path daemon) override {
        co_return co_await rulvo_rpc::client::connect_or_start(std::move(identity), std::move(daemon));
    }
};

// The relay, then, when it ended with the connection, the rest of the connection. A subscription that cannot be
// opened, a stream that ends while connected and a backlog the pages cannot clear all end the session: a connection
// that hears no events, or has missed some, would leave the pages stale while looking healthy. The reconnection
// that follows has the pages fetch everything anew.
asio::awaitable<void> relay_while_connected(App app, Client client) {
    const RelayEnd end = co_await relay_events(app, client);
    if (end != RelayEnd::ended) co_return;
    co_await client.closed();
}

// One attempt. With a start allowed it is reported as `connecting` and may start the daemon; a missing executable
// is the attempt's failure and no connection is tried.
asio::awaitable<Connector::Connected> attempt_connection(const App& app, Connector& connector, ClientInfo identity,
                                                         bool may_start) {
    if (!may_start) co_return co_await connector.connect(std::move(identity));
    set_connection(app, ConnectionState::Connecting, std::nullopt);
    auto found = connector.find_daemon();
    if (!found) co_return std::unexpected(std::move(found.error()));
    co_return co_await connector.connect_or_start(std::move(identity), std::move(*found));
}

}  // namespace

std::shared_ptr<Connector> daemon_connector() { return std::make_shared<DaemonConnector>(); }

asio::awaitable<void> run_session(App app, Client client) {
    Daemon& daemon = app.state<Daemon>();

    // The setting and the site list first, so the icon and the down flags start from the daemon's view. Either may
    // fail; the connection goes on with what was known before.
    if (auto settings = co_await TunnelApiClient::settings_get(client))
        daemon.set_notify_on_down(settings->notify_on_down);
    if (auto sites = co_await TunnelApiClient::sites(client)) {
        SiteMarks marks;
        DownFlags down;
        for (const auto& site : *sites) {
            marks.insert_or_assign(site.id, site_mark(site.status));
            down.insert_or_assign(site.id, is_down(site));
        }
        daemon.replace_marks(std::move(marks));
        daemon.replace_down(std::move(down));
    }

    // Published before `connected` is reported, so a command sent on hearing of it finds the client.
    daemon.set_client(client);
    set_connection(app, ConnectionState::Connected, std::nullopt);

    // Until the connection ends; its end cancels the relay.
    co_await (client.closed() || relay_while_connected(app, client));

    daemon.set_client(std::nullopt);
    daemon.abort_follows();
}

asio::awaitable<void> supervise(App app) {
    SupervisorOptions options{steady_clock(), daemon_connector()};
    co_await supervise_with(std::move(app), std::move(options));
}

asio::awaitable<void> supervise_with(App app, SupervisorOptions options) {
    Daemon& daemon = app.state<Daemon>();
    Connector& connector = *options.connector;
    const ClientInfo identity{rulvo_rpc::types::ClientKind::Desktop, std::nullopt};
    std::chrono::milliseconds delay = first_delay;
    bool may_start = true;

    for (;;) {
        // Once quitting has begun nothing starts a daemon: the attempt only connects.
        const bool start = may_start && daemon.starts_allowed();
        auto attempt = co_await attempt_connection(app, connector, identity, start);
        may_start = false;

        if (attempt) {
            delay = first_delay;
            co_await run_session(app, std::move(*attempt));
            set_connection(app, ConnectionState::Down, "The daemon connection closed");
        } else {
            // The message alone: the hint and account are for a person reading a command's error.
            set_connection(app, ConnectionState::Down, std::move(attempt.error().message));
        }

        if (co_await daemon.wake_signal().wait(delay, *options.clock)) {
            delay = first_delay;
            may_start = true;
        }
        delay = std::min(delay * 2, longest_delay);
    }
}

}  // namespace rulvo_desktop_lib::daemon
