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

TrayStatus current_tray_status(const Daemon& daemon) {
    const bool connected = daemon.connection().state == ConnectionState::Connected;
    // Without a connection the marks are not even looked at.
    return connected ? tray_status(true, daemon.strongest_mark()) : TrayStatus::not_running;
}

void refresh_tray(const App& app) { tray::apply(app, current_tray_status(app.state<Daemon>())); }

std::optional<TrayStatus> track_marks(Daemon& daemon, const rulvo_rpc::types::Event& ev) {
    if (const auto* changed = std::get_if<event::SiteChanged>(&ev)) {
        daemon.set_mark(changed->data.id, site_mark(changed->data.status));
    } else if (const auto* removed = std::get_if<event::SiteRemoved>(&ev)) {
        daemon.remove_mark(removed->id);
    } else {
        return std::nullopt;
    }
    return current_tray_status(daemon);
}

void track(const App& app, const rulvo_rpc::types::Event& ev) {
    if (const auto status = track_marks(app.state<Daemon>(), ev)) tray::apply(app, *status);
}

namespace {

// What the main thread does for one event, in this order: the icon, the notification, then the pages.
struct Shown {
    std::optional<TrayStatus> tray;
    std::optional<Notification> notification;
    DaemonEvent payload;
};

void show_on_main(const App& app, Shown shown) {
    if (shown.tray) tray::apply(app, *shown.tray);
    if (shown.notification) show(app, std::move(*shown.notification));
    // A page that cannot take the event does not stop the relay.
    static_cast<void>(app.emit(shown.payload));
}

}  // namespace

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
        // The marks and flags are decided here, in the daemon's order; what the main thread shows for the event goes
        // to it in one piece without waiting, so a busy main thread delays the pages but never holds the relay back
        // until the client drops the subscription. The main thread keeps the order: icon, notification, pages.
        Daemon& daemon = app.state<Daemon>();
        auto shown = std::make_shared<Shown>();
        shown->tray = track_marks(daemon, **item);
        shown->notification = notification_due(daemon, **item);
        shown->payload.event = std::move(**item);
        app.platform().post_to_main([app, shown] { show_on_main(app, std::move(*shown)); });
    }
}

}  // namespace rulvo_desktop_lib::daemon
