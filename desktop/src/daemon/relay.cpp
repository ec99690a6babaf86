#include "daemon/relay.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "daemon/backlog.hpp"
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

void hand_off(const App& app, std::shared_ptr<Backlog> backlog, bool queued);

// One batch on the main thread: the icon from the marks as they are now (which is at least as late as the batch's
// last event, and not running once the connection has gone), each notification, then the events to the pages in one
// delivery. The next batch waits until the pages have run this one.
void show_batch(const App& app, const std::shared_ptr<Backlog>& backlog) {
    std::vector<Shown> batch = backlog->take();
    if (std::ranges::any_of(batch, &Shown::icon)) refresh_tray(app);
    std::vector<std::string> payloads;
    payloads.reserve(batch.size());
    for (Shown& shown : batch) {
        if (shown.notification) show(app, std::move(*shown.notification));
        // Written here rather than on the relay, which must keep up with the daemon's stream.
        payloads.push_back(rulvo_rpc::json::to_json(shown.payload));
    }
    // A page that cannot take the events does not stop the relay.
    static_cast<void>(app.emit_batch<DaemonEvent>(payloads, [app, backlog] {
        if (backlog->finished()) hand_off(app, backlog, true);
    }));
}

// From the relay the first hand-off of a burst; from the main thread, once a batch is delivered, the next, queued
// behind what the loop has waiting rather than run inline.
void hand_off(const App& app, std::shared_ptr<Backlog> backlog, bool queued) {
    auto work = [app, backlog] { show_batch(app, backlog); };
    if (queued) {
        app.platform().queue_on_main(std::move(work));
    } else {
        app.platform().post_to_main(std::move(work));
    }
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
    // Shared with the hand-offs, which may outlive the relay: what it queued before an ordinary end is still shown.
    auto backlog = std::make_shared<Backlog>(backlog_bound);
    for (;;) {
        auto item = co_await stream->next();
        if (!item) {
            if (client.is_closed() || aborted(co_await asio::this_coro::cancellation_state)) co_return RelayEnd::ended;
            // The client dropped a subscription that fell behind, or the daemon ended it: no event would come again.
            log->warn("the daemon's events stopped while connected; reconnecting");
            backlog->close();
            co_return RelayEnd::lost;
        }
        // Items already received come without suspending, so an abort is looked for after each one.
        if (aborted(co_await asio::this_coro::cancellation_state)) co_return RelayEnd::ended;
        if (!*item) {
            log->warn("undecodable daemon event: {}", item->error().text());
            continue;
        }
        // The marks and flags are decided here, in the daemon's order; what the main thread shows goes to the backlog
        // without waiting, so a busy main thread delays the pages but never holds the relay back until the client
        // drops the subscription.
        Daemon& daemon = app.state<Daemon>();
        Shown shown;
        shown.icon = track_marks(daemon, **item).has_value();
        shown.notification = notification_due(daemon, **item);
        shown.payload.event = std::move(**item);
        switch (backlog->add(std::move(shown))) {
        case Backlog::Added::queued: break;
        case Backlog::Added::hand_off: hand_off(app, backlog, false); break;
        case Backlog::Added::full:
            // The pages would miss events: a new session has them fetch everything anew.
            log->warn("the pages fell {} events behind the daemon; reconnecting", backlog_bound);
            backlog->close();
            co_return RelayEnd::lost;
        }
    }
}

}  // namespace rulvo_desktop_lib::daemon
