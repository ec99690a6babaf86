// A status-item host for journeys, on the session bus in DBUS_SESSION_BUS_ADDRESS:
//   rulvo-tray-host watch        owns the StatusNotifierWatcher, prints {"ready":true}, then one line per item that
//                                registers, until it is ended
//   rulvo-tray-host menu         prints the top level of the first registered item's menu as a JSON array
//   rulvo-tray-host choose ID    picks that entry as a host does when the user clicks it
// Failures print {"error": text} and exit 1.
#include <boost/json.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sni_host.hpp"

namespace {

namespace json = boost::json;
using namespace sni_test;

int fail(const std::string& text) {
    std::cout << json::serialize(json::object{{"error", text}}) << std::endl;
    return 1;
}

// The first item the watcher holds, asked of the watcher like any host would.
std::string first_item() {
    GDBusConnection* bus = connect_to_session();
    if (bus == nullptr) return {};
    const CallReply reply =
        call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    g_object_unref(bus);
    if (!reply) return {};
    GVariant* items = nullptr;
    g_variant_get(reply.value.get(), "(v)", &items);
    const Variant held = adopt(items);
    if (g_variant_n_children(items) == 0) return {};
    const Variant first = adopt(g_variant_get_child_value(items, 0));
    return g_variant_get_string(first.get(), nullptr);
}

int watch() {
    Watcher watcher;
    if (!watcher.running()) return fail("could not own org.kde.StatusNotifierWatcher");
    std::cout << json::serialize(json::object{{"ready", true}}) << std::endl;
    std::size_t told = 0;
    for (;;) {
        g_main_context_iteration(nullptr, TRUE);
        for (; told < watcher.items.size(); ++told)
            std::cout << json::serialize(json::object{{"item", watcher.items[told]}}) << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "watch") return watch();
    if (mode != "menu" && !(mode == "choose" && argc > 2))
        return fail("usage: rulvo-tray-host watch | menu | choose ID");
    const std::string item = first_item();
    if (item.empty()) return fail("no status item is registered");
    Host host(item);
    if (mode == "menu") {
        json::array rows;
        for (const MenuRow& row : host.menu()) rows.push_back(json::object{{"id", row.id}, {"shown", row.shown}});
        std::cout << json::serialize(rows) << std::endl;
        return 0;
    }
    const CallReply chosen = host.choose(std::atoi(argv[2]));
    if (!chosen) return fail(chosen.error);
    std::cout << json::serialize(json::object{{"chosen", std::atoi(argv[2])}}) << std::endl;
    return 0;
}
