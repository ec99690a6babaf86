#pragma once
// "{} stopped working": one system notification when a site's down flag turns true, unless the user turned them off.

#include <optional>
#include <string>

#include "app.hpp"
#include "rulvo_rpc/types/event.hpp"
#include "rulvo_rpc/types/site.hpp"

namespace rulvo_desktop_lib::daemon {

struct Notification {
    std::string title;
    std::string body;

    friend bool operator==(const Notification&, const Notification&) = default;
};

// Titled with the site's address, else its id; the body is its problem's message, else a plain sentence.
[[nodiscard]] Notification stopped_working(const rulvo_rpc::types::Site& site);

// Keeps the down flags and the notify-on-down setting current and shows the notification when one is due.
void notify(const App& app, const rulvo_rpc::types::Event& event);

class Daemon;
// The same decision without showing anything: the notification that is due, if one is.
[[nodiscard]] std::optional<Notification> notification_due(Daemon& daemon, const rulvo_rpc::types::Event& event);

// Shows it through the platform; a failure is not worth a log line.
void show(const App& app, Notification notification);

}  // namespace rulvo_desktop_lib::daemon
