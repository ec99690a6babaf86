/*
 * Gives the status-item tests two bus peers of their own. A Watcher claims the watcher's
 * well-known name, exports its interface and records the services that register. A Host reads an
 * item's properties, calls its methods, reads and drives its exported menu, and counts the
 * NewIcon, NewToolTip and LayoutUpdated signals it receives. Every bus call goes through call,
 * which starts an asynchronous call and then spins the default main context with wait_until until
 * the reply comes back, so peers served on that same context can answer in the meantime. Both
 * classes must be used from the thread that iterates the default context.
 */
#pragma once
// A small StatusNotifierWatcher and a host that reads and drives a status item, for the status-item tests.
// Each has its own connection to the session bus that dbus-run-session gives the test, and everything runs
// on the default main context: a test waits by running it until what it waits for has happened.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sni_test {

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// Takes over a reference the caller already holds and adds none; a null value gives an empty
// handle, for which the deleter is never run.
inline Variant adopt(GVariant* value) { return Variant(value, g_variant_unref); }

// Runs the main context until `done` holds or `limit_ms` has passed; answers `done()`.
inline bool wait_until(const std::function<bool()>& done, guint limit_ms = 5000) {
    // Lives on this frame and is written by the timer's callback; the timer either fires once or
    // is removed before returning, so the callback never outlives the flag.
    bool expired = false;
    // The unary plus turns the captureless lambda into the plain function pointer GSourceFunc
    // needs, and G_SOURCE_REMOVE makes it fire at most once.
    const guint timer = g_timeout_add(
        limit_ms,
        +[](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already been destroyed by GLib after returning G_SOURCE_REMOVE, so
    // only a still-pending one is removed here.
    if (!expired) g_source_remove(timer);
    // Asks once more, so a condition that became true on the last iteration counts even if the
    // limit passed in that same iteration.
    return done();
}

// A connection of its own, so that closing it drops only what it owns.
inline GDBusConnection* connect_to_session() {
    // Resolves the session address and opens a fresh connection, unlike the shared one g_bus_get
    // hands out, so closing this one leaves other peers on the bus untouched.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus callers get null, and Watcher and Host then stay inert.
    if (address == nullptr) return nullptr;
    // MESSAGE_BUS_CONNECTION makes GLib say Hello to the bus, which gives the connection a unique
    // name so it can own names and receive routed signals.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    // Keeps a close of this connection, as Watcher::stop does, from ending the test process.
    if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// A method call answered while the main context runs; the reply, or the error's text.
struct CallReply {
    // Null when the call failed or no reply came in time; operator bool tests just this.
    Variant value{nullptr, g_variant_unref};
    std::string error;
    explicit operator bool() const { return value != nullptr; }
};

// `parameters` is consumed as a floating reference. On failure the returned value is null and
// error holds GLib's message, or stays empty if the wait ran out first.
inline CallReply call(GDBusConnection* bus, const std::string& destination, const char* path, const char* interface,
                      const char* method, GVariant* parameters) {
    struct Pending {
        CallReply reply;
        bool done = false;
    };
    // Shared with the callback so that a reply arriving after this function returned still writes
    // into a live Pending.
    auto pending = std::make_shared<Pending>();
    g_dbus_connection_call(
        bus, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 4000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Deletes the heap copy of the shared_ptr passed as user data, which drops the
            // callback's share when it returns.
            std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
            GError* error = nullptr;
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            Pending& answer = **held;
            if (value != nullptr) answer.reply.value = adopt(value);
            if (error != nullptr) {
                answer.reply.error = error->message;
                g_error_free(error);
            }
            answer.done = true;
        },
        new std::shared_ptr<Pending>(pending));
    wait_until([&] { return pending->done; }, 6000);  // the call's own time-out ends it before this
    // The reply is moved out, leaving Pending with an empty one for a late callback.
    return std::move(pending->reply);
}

// Owns org.kde.StatusNotifierWatcher until stopped, and records the items that register with it.
class Watcher {
public:
    // Exports the object before asking for the name, so an item that reacts to the name appearing
    // finds the interface already there.
    Watcher() : m_bus(connect_to_session()) {
        if (m_bus == nullptr) return;
        // Parsed once per process and kept for its whole life; interfaces[0] is the only interface
        // it describes.
        static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(
            R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
              <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
              <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
              <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
              <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
              <property name="ProtocolVersion" type="i" access="read"/>
              <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
            </interface></node>)xml",
            nullptr);
        // Static, so it outlives every registration that points to it.
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<Watcher*>(data);
                const gchar* service = nullptr;
                // Both methods take one string; `service` borrows from `parameters` and is copied
                // into `items`.
                g_variant_get(parameters, "(&s)", &service);
                // RegisterStatusNotifierHost is answered but recorded nowhere.
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    // Appended without checking for duplicates, so an item registering twice
                    // appears twice.
                    self->items.emplace_back(service);
                    self->senders.emplace_back(sender);
                    // No destination, so the signal is broadcast to every subscriber; it carries
                    // the service text exactly as the item sent it.
                    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                                  g_variant_new("(s)", service), nullptr);
                }
                // Both methods answer with an empty reply.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                gpointer data) -> GVariant* {
                auto* self = static_cast<Watcher*>(data);
                const std::string_view name(property);
                if (name == "RegisteredStatusNotifierItems") {
                    GVariantBuilder list;
                    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
                    for (const std::string& item : self->items) g_variant_builder_add(&list, "s", item.c_str());
                    return g_variant_builder_end(&list);
                }
                // Reported as TRUE whether or not any host has registered.
                if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                // ProtocolVersion, and any other property, reads as 0.
                return g_variant_new_int32(0);
            },
            nullptr,
            {}};
        // `this` is the user data, which is why copying is deleted and the registration is dropped
        // in stop.
        m_registration = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
        // Flag 4 is DO_NOT_QUEUE: if another peer owns the name the request fails at once instead
        // of waiting in line.
        const CallReply owned = call(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4U));
        guint32 answer = 0;
        if (owned) g_variant_get(owned.value.get(), "(u)", &answer);
        // Only reply 1, primary owner, counts; a failed call or any other reply leaves the watcher
        // not running.
        m_running = answer == 1;
    }
    ~Watcher() { stop(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Whether it owns the watcher's name.
    [[nodiscard]] bool running() const { return m_running; }

    // Leaves the bus as a watcher that ends does: its name goes with its connection.
    void stop() {
        // A second call, or one after a failed connect, returns here.
        if (m_bus == nullptr) return;
        if (m_registration != 0) g_dbus_connection_unregister_object(m_bus, m_registration);
        // Closing the connection makes the bus release the name, which items see as the watcher
        // going away.
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        m_bus = nullptr;
        m_running = false;
    }

    std::vector<std::string> items;    // services, in the order they registered
    std::vector<std::string> senders;  // the unique names they registered from

private:
    GDBusConnection* m_bus = nullptr;
    // 0 means no registration, which is also what a failed register_object returns.
    guint m_registration = 0;
    bool m_running = false;
};

// One menu entry as a host reads it from the exported layout.
struct MenuRow {
    // -1 marks a row that carries an error instead of an entry.
    gint32 id = 0;
    std::string shown;  // "-" for a separator; else the label, " (disabled)", " [shortcut]"
};

// Reads and drives the item registered under `service`, and counts the signals it sends.
class Host {
public:
    static constexpr const char* item_path = "/StatusNotifierItem";
    static constexpr const char* item_interface = "org.kde.StatusNotifierItem";
    static constexpr const char* menu_interface = "com.canonical.dbusmenu";

    // Subscribes before any call is made. With no sender, path or interface filter, a signal with
    // one of these member names from any peer on the bus is counted.
    explicit Host(std::string service) : m_bus(connect_to_session()), m_service(std::move(service)) {
        if (m_bus == nullptr) return;
        // Each signal name gets its own subscription, and the callback counts by member name;
        // operator[] starts a new name at zero.
        for (const char* signal : {"NewIcon", "NewToolTip", "LayoutUpdated"}) {
            m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
                m_bus, nullptr, nullptr, signal, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                    gpointer data) { ++static_cast<Host*>(data)->signals[name]; },
                this, nullptr));
        }
    }
    // Unsubscribes before releasing its reference; unlike Watcher::stop, the connection is not
    // closed.
    ~Host() {
        if (m_bus == nullptr) return;
        for (const guint id : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, id);
        g_object_unref(m_bus);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    [[nodiscard]] Variant property(const char* name) const {
        // Properties.Get returns (v); the inner variant is unwrapped below.
        CallReply reply = call(m_bus, m_service, item_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", item_interface, name));
        // A failure comes back as the string variant "error: …" instead of a null handle, so
        // comparisons in a test show the reason; ref_sink makes the floating value a full
        // reference adopt can own.
        if (!reply) return adopt(g_variant_ref_sink(g_variant_new_string(("error: " + reply.error).c_str())));
        GVariant* inner = nullptr;
        // The unwrapped variant comes out as a new reference, which adopt takes over.
        g_variant_get(reply.value.get(), "(v)", &inner);
        return adopt(inner);
    }
    // Reads strings and object paths alike, since g_variant_get_string accepts both; a failed Get
    // yields its "error: …" text, which is itself a string.
    [[nodiscard]] std::string text_property(const char* name) const {
        const Variant value = property(name);
        if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) &&
            !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
            return "not text: " + std::string(g_variant_get_type_string(value.get()));
        }
        return g_variant_get_string(value.get(), nullptr);
    }

    CallReply invoke(const char* method, GVariant* parameters) const {
        return call(m_bus, m_service, item_path, item_interface, method, parameters);
    }
    // x and y are the screen point the host reports for the click.
    CallReply click(const char* method, gint32 x, gint32 y) const {
        return invoke(method, g_variant_new("(ii)", x, y));
    }

    // The top level of the exported menu.
    [[nodiscard]] std::vector<MenuRow> menu() const {
        std::vector<MenuRow> rows;
        // Reads the Menu property on every call, so a changed menu path is followed.
        const std::string path = text_property("Menu");
        // Parent 0 with depth -1 and an empty property filter asks for the whole tree from the
        // root, with every property.
        const CallReply reply = call(m_bus, m_service, path.c_str(), menu_interface, "GetLayout",
                                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        // A failure comes back as one row with id -1; registered_item waits on exactly that.
        if (!reply) return {MenuRow{-1, "error: " + reply.error}};
        guint32 revision = 0;
        GVariant* root = nullptr;
        // The reply is (revision, root); the revision is read and not used.
        g_variant_get(reply.value.get(), "(u@(ia{sv}av))", &revision, &root);
        const Variant held_root = adopt(root);
        // Child 2 of (ia{sv}av) is the list of children, each boxed in its own variant.
        GVariant* children = g_variant_get_child_value(root, 2);
        const Variant held_children = adopt(children);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            const Variant boxed = adopt(g_variant_get_child_value(children, i));
            const Variant child = adopt(g_variant_get_variant(boxed.get()));
            MenuRow row;
            GVariant* properties = nullptr;
            GVariant* grandchildren = nullptr;
            g_variant_get(child.get(), "(i@a{sv}@av)", &row.id, &properties, &grandchildren);
            const Variant held_properties = adopt(properties);
            const Variant held_grandchildren = adopt(grandchildren);
            // Copies the properties into the dict, which is why it is cleared at the end of each
            // row.
            GVariantDict dict;
            g_variant_dict_init(&dict, properties);
            const gchar* type = nullptr;
            const gchar* label = nullptr;
            // A missing "enabled" property reads as enabled, which matches dbusmenu's default.
            gboolean enabled = TRUE;
            // "&s" borrows the string from the dict, so type and label stay valid only until the
            // dict is cleared.
            g_variant_dict_lookup(&dict, "type", "&s", &type);
            g_variant_dict_lookup(&dict, "label", "&s", &label);
            g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
            if (type != nullptr && std::string_view(type) == "separator") {
                row.shown = "-";
            } else {
                row.shown = label != nullptr ? label : "";
                if (enabled == FALSE) row.shown += " (disabled)";
                // aas holds one key list per combination; [["Control","q"]] is joined to
                // "Control+q" and appended as " [Control+q]".
                if (GVariant* shortcut = g_variant_dict_lookup_value(&dict, "shortcut", G_VARIANT_TYPE("aas"))) {
                    const Variant held_shortcut = adopt(shortcut);
                    for (gsize k = 0; k < g_variant_n_children(shortcut); ++k) {
                        const Variant keys = adopt(g_variant_get_child_value(shortcut, k));
                        gsize count = 0;
                        // Returns a new array of borrowed strings, so only the array itself is
                        // freed.
                        const gchar** names = g_variant_get_strv(keys.get(), &count);
                        std::string joined;
                        for (gsize n = 0; n < count; ++n) joined += (n == 0 ? "" : "+") + std::string(names[n]);
                        g_free(static_cast<gpointer>(names));
                        row.shown += " [" + joined + "]";
                    }
                }
            }
            g_variant_dict_clear(&dict);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // What a host sends when the user picks an entry.
    CallReply choose(gint32 entry_id) const {
        // Event takes (id, event name, data, timestamp); "clicked" comes with int 0 as data and
        // timestamp 0.
        const std::string path = text_property("Menu");
        return call(m_bus, m_service, path.c_str(), menu_interface, "Event",
                    g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0U));
    }

    std::map<std::string, int> signals;  // signals seen, by name

private:
    GDBusConnection* m_bus = nullptr;
    std::string m_service;
    std::vector<guint> m_subscriptions;
};

}  // namespace sni_test
