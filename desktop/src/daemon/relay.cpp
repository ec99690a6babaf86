#include "daemon/relay.hpp"

#include <boost/asio/this_coro.hpp>

#include <variant>

#include "daemon/notify.hpp"
#include "daemon/payloads.hpp"
#include "daemon/state.hpp"
#include "log.hpp"
#include "rulvo_rpc/api.hpp"
#include "tray/apply.hpp"

namespace rulvo_desktop_lib::daemon {

namespace asio = boost::asio;
namespace event = rulvo_rpc::types::event;
using rulvo_rpc::api::TunnelApiClient;
using tray::TrayStatus;

tray::TrayStatus tray_status(bool connected, SiteMark strongest) noexcept {
    if (!connected) return TrayStatus::not_running;
    switch (strongest) {
    case SiteMark::needs_attention: return TrayStatus::needs_attention;
    case SiteMark::running: return TrayStatus::running;
    case SiteMark::idle: return TrayStatus::nothing_running;
    }
    return TrayStatus::nothing_running;
}

void refresh_tray(const App& app) {
    const Daemon& daemon = app.state<Daemon>();
    const bool connected = daemon.connection().state == ConnectionState::Connected;
    // Without a connection the marks are not even looked at.
    const TrayStatus status = connected ? tray_status(true, daemon.strongest_mark()) : TrayStatus::not_running;
    tray::apply(app, status);
}

void track(const App& app, const rulvo_rpc::types::Event& ev) {
    Daemon& daemon = app.state<Daemon>();
    if (const auto* changed = std::get_if<event::SiteChanged>(&ev)) {
        daemon.set_mark(changed->data.id, site_mark(changed->data.status));
    } else if (const auto* removed = std::get_if<event::SiteRemoved>(&ev)) {
        daemon.remove_mark(removed->id);
    } else {
        return;
    }
    refresh_tray(app);
}

asio::awaitable<RelayEnd> relay_events(App app, rulvo_rpc::client::Client client) {
    const auto log = log_target(module_path);
    const auto aborted = [](asio::cancellation_state state) {
        return state.cancelled() != asio::cancellation_type::none;
    };
    auto stream = co_await TunnelApiClient::subscribe_events(client);
    // Aborted while subscribing: the connection has ended, which is no failure of the subscription.
    if (aborted(co_await asio::this_coro::cancellation_state)) co_return RelayEnd::ended;
    if (!stream) {
        log->warn("subscribe_events failed: {}", stream.error().text());
        co_return RelayEnd::refused;
    }
    for (;;) {
        auto item = co_await stream->next();
        if (!item) co_return RelayEnd::ended;
        // Items already received come without suspending, so an abort is looked for after each one.
        if (aborted(co_await asio::this_coro::cancellation_state)) co_return RelayEnd::ended;
        if (!*item) {
            log->warn("undecodable daemon event: {}", item->error().text());
            continue;
        }
        // Marks and icon, then the notification, then the pages: the icon is current before the pages hear of it.
        track(app, **item);
        notify(app, **item);
        const DaemonEvent payload{std::move(**item)};
        static_cast<void>(app.emit(payload));
    }
}

}  // namespace rulvo_desktop_lib::daemon
