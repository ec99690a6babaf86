/*
 * Exports a StatusNotifierItem object on the session bus under a bus name unique to this process
 * and item, and registers that name with whichever StatusNotifierWatcher owns the watcher name,
 * again each time one appears. Hosts read the item's properties through on_get_property and call
 * its methods through on_method_call; both work on the one State, and clicks go on to the
 * StatusNotifierEvents callbacks. The menu is published apart from the item by a dbusmenu server
 * at menu_path, built from the Menu model at create and rebuilt by set_menu. The destructor takes
 * the watch, any pending registration, the menu, the object and the name down in that order.
 */
#include "status_notifier.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/menuitem.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>

#include "glib_ptr.hpp"
#include "rulvo_platform/desktop_rules.hpp"

namespace rulvo_platform {

namespace {

// Interface name for emitted signals; it matches the one interface in the introspection XML.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// Used by the name check, the name request and each registration call; ReleaseName uses the bus
// default instead.
constexpr int bus_timeout_ms = 2000;

// Properties are read-only and the vtable has no set handler; reads go to on_get_property, the
// four methods to on_method_call.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes the error over.
std::unexpected<PlatformError> glib_error(GError* error, std::string_view what) {
    // Frees the error once its message is copied, so callers must not free it again.
    std::string text = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown failure");
    if (error != nullptr) g_error_free(error);
    return fail(std::move(text));
}

GDBusInterfaceInfo* item_info() {
    // Parsed once and kept for the process: every registration refers to it.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    // The XML holds a single interface, so index 0 is the StatusNotifierItem interface.
    return node->interfaces[0];
}

Result<glib::Object<GDBusConnection>> session_bus() {
    GError* error = nullptr;
    // The shared session connection; adopt takes over the reference g_bus_get_sync returns.
    auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) return glib_error(error, "no session bus");
    return bus;
}

// Pixmaps are ARGB32 in network byte order.
GVariant* pixmaps_of(const Icon& icon) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // Any other size yields an empty array, still a valid a(iiay); a 16x16 icon, for example, must
    // bring exactly 1024 bytes.
    if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
        std::vector<std::uint8_t> argb(icon.rgba.size());
        // Each pixel moves alpha to the front: RGBA bytes (r, g, b, a) become (a, r, g, b).
        for (std::size_t i = 0; i < argb.size(); i += 4) {
            argb[i] = icon.rgba[i + 3];
            argb[i + 1] = icon.rgba[i];
            argb[i + 2] = icon.rgba[i + 1];
            argb[i + 3] = icon.rgba[i + 2];
        }
        // The byte array is copied into the variant, so argb may go when the block ends.
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&builder);
}

// Empty a(iiay), used for the overlay and attention pixmaps and for the tooltip's icon.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Hosts read one underscore as a mnemonic mark; the model's texts are shown as written.
std::string dbusmenu_label(std::string_view text) {
    std::string label;
    for (const char c : text) {
        // Each underscore is doubled: "Save_As" becomes "Save__As", which a host shows as
        // "Save_As".
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

}  // namespace

// Reached through a unique_ptr so its address stays fixed: that address is the user data of the
// exported object, the name watch, each registration call and each menu signal.
struct StatusNotifierItem::State {
    glib::Object<GDBusConnection> bus;
    StatusNotifierDefinition definition;
    StatusNotifierEvents events;
    std::string bus_name;
    // Zero means not exported or not watching; the destructor undoes only what is non-zero.
    guint registration = 0;
    guint watch = 0;
    // True once a watcher accepted the item; reset when the watcher's name vanishes.
    bool registered = false;
    glib::Object<GCancellable> attempt;  // the registration with the current watcher, while it runs
    glib::Object<DbusmenuServer> menu_server;
    glib::Object<DbusmenuMenuitem> menu_root;

    void register_with_watcher();
    void cancel_attempt();
    glib::Object<DbusmenuMenuitem> build_menu(const Menu& menu);
    enum class Release { now, later };
    void forget_menu(Release release);
    void emit(const char* signal) const;
};

void StatusNotifierItem::State::cancel_attempt() {
    // The pending call then finishes with G_IO_ERROR_CANCELLED and its callback returns without
    // touching State.
    if (attempt) g_cancellable_cancel(attempt.get());
    attempt.reset();
}

void StatusNotifierItem::State::register_with_watcher() {
    // Keeps at most one registration running: a watcher that appears again replaces the earlier
    // attempt.
    cancel_attempt();
    attempt = glib::adopt(g_cancellable_new());
    g_dbus_connection_call(
        bus.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, attempt.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // A cancelled attempt belongs to a watcher that is gone or to an item that is gone.
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            // State is used only after the cancellation check, since a cancelled call may finish
            // after its State is gone.
            auto* state = static_cast<State*>(data);
            state->attempt.reset();
            if (reply == nullptr) {
                spdlog::warn("the StatusNotifierWatcher refused the status item: {}", error->message);
                g_error_free(error);
                return;
            }
            g_variant_unref(reply);
            state->registered = true;
            spdlog::info("status item {} registered with the StatusNotifierWatcher", state->bus_name);
        },
        this);
}

void StatusNotifierItem::State::emit(const char* signal) const {
    // Broadcast with no arguments: hosts answer a New* signal by reading the matching property
    // again.
    g_dbus_connection_emit_signal(bus.get(), nullptr, item_path, item_interface, signal, nullptr, nullptr);
}

glib::Object<DbusmenuMenuitem> StatusNotifierItem::State::build_menu(const Menu& menu) {
    // A flat menu: one child of the root per entry, in the model's order.
    auto root = glib::adopt(dbusmenu_menuitem_new());
    for (const MenuEntry& entry : menu.entries) {
        auto item = glib::adopt(dbusmenu_menuitem_new());
        if (std::holds_alternative<MenuSeparator>(entry)) {
            dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
            const auto& action = std::get<MenuAction>(entry);
            dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                           dbusmenu_label(action.text).c_str());
            dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, action.enabled);
            if (action.accelerator) {
                // An accelerator that gtk_accelerator cannot express is left off the entry.
                if (auto accel = gtk_accelerator(*action.accelerator)) {
                    // The primary modifier is Control here; naming it keeps GTK from asking a display.
                    for (auto at = accel->find("<Primary>"); at != std::string::npos; at = accel->find("<Primary>")) {
                        accel->replace(at, 9, "<Control>");
                    }
                    dbusmenu_menuitem_property_set_shortcut_string(item.get(), accel->c_str());
                }
            }
            // A disabled entry runs nothing, whatever a host sends for it.
            if (action.enabled) {
                // The id lives on the menu item and is freed with it, so the activation handler
                // needs only State as its data.
                g_object_set_data_full(G_OBJECT(item.get()), "rulvo-id", g_strdup(action.id.c_str()), g_free);
                g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                 G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer data) {
                                     auto* state = static_cast<State*>(data);
                                     const auto* id =
                                         static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "rulvo-id"));
                                     // The callback is copied before it runs, so the handler's own
                                     // effects on State cannot remove the function mid-call.
                                     const auto on_menu = state->events.menu;
                                     if (on_menu && id != nullptr) on_menu(id);
                                 }),
                                 this);
            }
        }
        dbusmenu_menuitem_child_append(root.get(), item.get());
    }
    return root;
}

void StatusNotifierItem::State::forget_menu(Release release) {
    if (!menu_root) return;
    GList* children = dbusmenu_menuitem_get_children(menu_root.get());
    // Disconnecting every child's handlers for this State means an activation arriving afterwards
    // for the old menu runs nothing.
    for (GList* it = children; it != nullptr; it = it->next) g_signal_handlers_disconnect_by_data(it->data, this);
    // A menu handler may replace the menu while one of its entries is still being activated.
    if (release == Release::later) {
        // The root's reference goes to an idle source whose destroy notify unrefs it, so the old
        // tree outlives the activation that is running; release() leaves menu_root empty.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE, +[](gpointer) { return G_SOURCE_REMOVE; }, menu_root.release(), g_object_unref);
    }
    // With Release::now this drops the old tree at once.
    menu_root.reset();
}

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // Scroll is accepted and ignored; Activate counts as a left click, ContextMenu and
    // SecondaryActivate as a right click; anything else is refused.
    auto* state = static_cast<StatusNotifierItem::State*>(data);
    const std::string_view name(method);
    if (name == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (name != "Activate" && name != "ContextMenu" && name != "SecondaryActivate") {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                              method);
        return;
    }
    gint32 x = 0;
    gint32 y = 0;
    // GDBus checks incoming arguments against the interface info, so the three methods here always
    // carry (ii).
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answered before the handlers run, which may open windows or end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);

    // Hosts send the pointer's place in screen pixels; it stands for the item's frame.
    TrayEvent click;
    // A zero-sized rectangle at the pointer, in physical units.
    click.rect = TrayRect{static_cast<double>(x), static_cast<double>(y), 0, 0, RectUnits::physical};
    // The context menu and the secondary activation both ask for the menu: a right click.
    const bool context = name != "Activate";
    click.button = context ? MouseButton::right : MouseButton::left;
    // Callbacks are copied first, as one may end the program or change State while running.
    const auto on_tray = state->events.tray;
    const auto show_menu = context ? state->events.show_menu : nullptr;
    if (on_tray) {
        // A host reports one event per click, so a down and an up are sent to make a whole click.
        click.state = ButtonState::down;
        on_tray(click);
        click.state = ButtonState::up;
        on_tray(click);
    }
    // Only the context methods bring the menu, at the raw host coordinates.
    if (show_menu) show_menu(x, y);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    // Each reply is a new floating variant that GDBus takes over; any property not matched below
    // gets an empty string.
    const auto* state = static_cast<const StatusNotifierItem::State*>(data);
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(state->definition.id.c_str());
    if (name == "Title") return g_variant_new_string(state->definition.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps_of(state->definition.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), state->definition.tooltip.c_str(), "");
    }
    // False, so a primary click arrives as Activate instead of the host opening the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // The same path the dbusmenu server is exported at in create.
    if (name == "Menu") return g_variant_new_object_path(StatusNotifierItem::menu_path);
    return g_variant_new_string("");  // the icon names and theme path: we send pixmaps only
}

}  // namespace

// Asks the bus daemon whether the watcher name has an owner; no bus or a failed call counts as no
// watcher.
bool StatusNotifierItem::watcher_present() {
    auto bus = session_bus();
    if (!bus) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(StatusNotifierDefinition definition,
                                                                       StatusNotifierEvents events) {
    auto bus = session_bus();
    if (!bus) return std::unexpected(bus.error());
    auto state = std::make_unique<State>();
    state->bus = std::move(*bus);
    state->definition = std::move(definition);
    state->events = std::move(events);
    static std::atomic<unsigned> serial = 0;
    // The process id and a counter keep names apart across processes and items: the second item in
    // process 4242 is "org.kde.StatusNotifierItem-4242-2".
    state->bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++serial);
    // From here the item's destructor undoes whatever has been set up.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(state)));
    State& s = *item->m_state;

    // Static, since GDBus keeps a pointer to the vtable for as long as the object is registered.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GError* error = nullptr;
    s.registration =
        g_dbus_connection_register_object(s.bus.get(), item_path, item_info(), &vtable, &s, nullptr, &error);
    if (s.registration == 0) return glib_error(error, "could not export the status item");

    // Own the name without queueing: a watcher looks the item up by it.
    GVariant* reply = g_dbus_connection_call_sync(s.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", s.bus_name.c_str(), 4U), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &error);
    if (reply == nullptr) return glib_error(error, "could not name the status item");
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // Any other answer means the name was not newly taken, and the item fails rather than waiting
    // in a queue.
    if (answer != 1) return fail(fmt::format("the bus name {} is taken", s.bus_name));

    // Exported before the watch starts, so the Menu path is live by the time a watcher hears of
    // the item.
    s.menu_server = glib::adopt(dbusmenu_server_new(menu_path));
    s.menu_root = s.build_menu(s.definition.menu);
    dbusmenu_server_set_root(s.menu_server.get(), s.menu_root.get());

    // Called for the watcher there now and for every one that takes the name later.
    s.watch = g_bus_watch_name_on_connection(
        s.bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            // Name appeared: register with the new owner.
            static_cast<State*>(data)->register_with_watcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer data) {
            // Name vanished: drop the pending attempt and mark the item unregistered until the
            // next watcher.
            auto* item_state = static_cast<State*>(data);
            item_state->cancel_attempt();
            if (item_state->registered) {
                spdlog::info("the StatusNotifierWatcher left; the status item waits for the next one");
            }
            item_state->registered = false;
        },
        &s, nullptr);
    return item;
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// The watch is removed first so no new registration starts; then the pending one is cancelled, the
// menu handlers cut, and the object and name given up last.
StatusNotifierItem::~StatusNotifierItem() {
    State& s = *m_state;
    if (s.watch != 0) g_bus_unwatch_name(s.watch);
    s.cancel_attempt();
    s.forget_menu(State::Release::now);
    s.menu_server.reset();
    if (s.registration != 0) {
        g_dbus_connection_unregister_object(s.bus.get(), s.registration);
        // Sent without waiting for a reply, so destruction does not block on the bus.
        g_dbus_connection_call(s.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", s.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
    }
}

void StatusNotifierItem::set_icon(Icon icon) {
    // NewIcon makes hosts read IconPixmap again, which pixmaps_of builds from this stored icon.
    m_state->definition.icon = std::move(icon);
    m_state->emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
    m_state->definition.tooltip = std::move(tooltip);
    m_state->emit("NewToolTip");
}

void StatusNotifierItem::set_menu(const Menu& menu) {
    // The new tree is built before the old one is forgotten; the old root is released later, as
    // set_menu may run from inside one of its own entries' handlers.
    auto root = m_state->build_menu(menu);
    m_state->forget_menu(State::Release::later);
    m_state->menu_root = std::move(root);
    dbusmenu_server_set_root(m_state->menu_server.get(), m_state->menu_root.get());
}

const std::string& StatusNotifierItem::bus_name() const { return m_state->bus_name; }

// Reflects the last answer of the current watcher; false between watchers or after a refusal.
bool StatusNotifierItem::registered() const { return m_state->registered; }

}  // namespace rulvo_platform
