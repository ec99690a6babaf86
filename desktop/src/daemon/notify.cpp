#include "daemon/notify.hpp"

#include <variant>

#include "daemon/marks.hpp"
#include "daemon/state.hpp"

namespace rulvo_desktop_lib::daemon {

namespace event = rulvo_rpc::types::event;

Notification stopped_working(const rulvo_rpc::types::Site& site) {
    Notification out;
    out.title = site.address.value_or(site.id) + " stopped working";
    out.body = site.problem ? site.problem->message : std::string("It stopped unexpectedly.");
    return out;
}

std::optional<Notification> notification_due(Daemon& daemon, const rulvo_rpc::types::Event& ev) {
    if (const auto* settings = std::get_if<event::SettingsChanged>(&ev)) {
        daemon.set_notify_on_down(settings->data.notify_on_down);
    } else if (const auto* removed = std::get_if<event::SiteRemoved>(&ev)) {
        daemon.remove_down(removed->id);
    } else if (const auto* changed = std::get_if<event::SiteChanged>(&ev)) {
        const auto& site = changed->data;
        const bool down = is_down(site);
        // Stored whether or not notifications are on, so turning them on later announces only new failures.
        const std::optional<bool> before = daemon.exchange_down(site.id, down);
        if (down && before != true && daemon.notify_on_down()) return stopped_working(site);
    }
    return std::nullopt;
}

void show(const App& app, Notification notification) {
    // The flag stays stored when this fails, so the site is not announced again until it fails anew.
    static_cast<void>(app.platform().notify(std::move(notification.title), std::move(notification.body)));
}

void notify(const App& app, const rulvo_rpc::types::Event& ev) {
    if (auto due = notification_due(app.state<Daemon>(), ev)) show(app, std::move(*due));
}

}  // namespace rulvo_desktop_lib::daemon
