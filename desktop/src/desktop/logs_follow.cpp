// Following one query of the daemon's log: a relay per follow turns each pushed line into "followed-log".
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/payloads.hpp"
#include "desktop/desktop_commands.hpp"
#include "rulvo_rpc/api.hpp"

namespace rulvo_desktop_lib::desktop {

namespace asio = boost::asio;
using rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::types::LogLine;

namespace {

// Carries the follow id from the command to its relay, once.
using IdChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::uint32_t)>;

asio::awaitable<void> relay(App app, rulvo_rpc::api::Stream<LogLine> stream, std::shared_ptr<IdChannel> ids) {
    // The id comes only once the follow is registered, so no line leaves without it.
    const auto [ec, id] = co_await ids->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    for (;;) {
        auto item = co_await stream.next();
        // The end of the subscription, or an item that is not a line, ends the follow without a word.
        if (!item || !*item) co_return;
        // Items already received come without suspending, so an abort is looked for after each one.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
        static_cast<void>(app.emit(daemon::FollowedLog{id, std::move(**item)}));
    }
}

}  // namespace

asio::awaitable<std::expected<std::uint32_t, TunnelError>> logs_follow(App app, daemon::Daemon& daemon, Caller caller,
                                                                       rulvo_rpc::types::LogQuery query) {
    // The page as it is now: should it be replaced while the daemon answers, the follow is ended at once.
    std::optional<daemon::FollowOwner> owner;
    if (!caller.window.empty()) owner = daemon::FollowOwner{caller.window, daemon.page_load(caller.window)};
    std::optional<rulvo_rpc::api::Stream<LogLine>> stream;
    {
        auto client = co_await daemon.client();
        if (!client) co_return std::unexpected(client.error());
        auto opened = co_await TunnelApiClient::subscribe_logs(*client, query);
        if (!opened) co_return std::unexpected(TunnelError::from(opened.error()));
        stream.emplace(std::move(*opened));
    }  // the subscription keeps its own link to the connection
    auto ids = std::make_shared<IdChannel>(app.runtime().executor(), 1);
    Task task = app.runtime().spawn(relay(app, std::move(*stream), ids));
    const std::uint32_t id = daemon.add_follow(std::move(task), std::move(owner));
    // A relay that is gone already cannot take it; nothing else to do then.
    static_cast<void>(ids->try_send(boost::system::error_code{}, id));
    co_return id;
}

}  // namespace rulvo_desktop_lib::desktop
