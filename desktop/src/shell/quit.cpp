#include "shell/quit.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "daemon/state.hpp"
#include "rulvo_rpc/api.hpp"

namespace rulvo_desktop_lib::shell {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

// The call's outcome, whichever it is, does not matter: only that it has ended.
boost::asio::awaitable<void> ask_to_shut_down(rulvo_rpc::client::Client client) {
    (void)co_await rulvo_rpc::api::TunnelApiClient::shutdown(client);
}

}  // namespace

boost::asio::awaitable<void> stop_daemon(App app, std::shared_ptr<daemon::Clock> clock) {
    auto& link = app.state<daemon::Daemon>();
    // A daemon asked to stop must not be started again by the supervisor seeing the connection end.
    link.forbid_starts();
    auto client = co_await link.client();
    if (!client) co_return;  // no live connection: nothing to send
    // The timer covers the whole call; whichever ends first cancels the other, so a late answer has no effect.
    co_await (ask_to_shut_down(std::move(*client)) || clock->sleep(shutdown_wait));
}

boost::asio::awaitable<void> quit(App app, std::shared_ptr<daemon::Clock> clock) {
    co_await stop_daemon(app, std::move(clock));
    app.platform().exit(0);
}

}  // namespace rulvo_desktop_lib::shell
