// The status item and the desktop services of the GTK backend.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // GtkStatusIcon: see gtk_platform.cpp

#include <fmt/format.h>
#include <gio/gunixsocketaddress.h>
#include <libnotify/notify.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>

#include "display_backend.hpp"
#include "gtk_impl.hpp"
#include "rulvo_platform/desktop_rules.hpp"
#include "rulvo_platform/files.hpp"
#include "rulvo_platform/test_hooks.hpp"

namespace rulvo_platform {

namespace json = boost::json;

namespace {

// Colour of text in the current theme: what a panel would tint a template image with.
Rgba panel_foreground() {
    GtkWidget* label = gtk_label_new("");
    // Sinking the floating reference makes this function the owner, so the destroy below and the
    // unref after it free the label.
    g_object_ref_sink(label);
    GdkRGBA colour;
    gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
    gtk_widget_destroy(label);
    g_object_unref(label);
    // Maps a 0..1 channel to a byte, clamping first, so 0.5 becomes lround(127.5) = 128 and values
    // outside the range end at 0 or 255.
    auto channel = [](double value) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    return Rgba{channel(colour.red), channel(colour.green), channel(colour.blue), channel(colour.alpha)};
}

// Only template icons are retinted, and each call reads the theme afresh, so an icon set after a
// theme change takes the new colour.
Icon shown_icon(const Icon& icon, bool is_template) {
    return is_template ? tint_template(icon, panel_foreground()) : icon;
}

// Wraps the icon's RGBA bytes in a pixbuf, which reads width*height*4 bytes, so the icon's rgba
// must hold at least that many.
glib::Object<GdkPixbuf> pixbuf_of(const Icon& shown) {
    // The pixbuf keeps pointing at its pixel memory, so it gets its own heap copy, and the destroy
    // callback below deletes that copy with the pixbuf.
    auto* copy = new std::vector<std::uint8_t>(shown.rgba);
    // The row stride is four bytes per pixel with no padding, e.g. 88 bytes for an icon 22 pixels
    // wide.
    return glib::adopt(gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(shown.width), static_cast<int>(shown.height),
        static_cast<int>(shown.width * 4),
        [](guchar*, gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, copy));
}

// Builds the GTK menu for one status slot; the slot pointer is bound into every item's activate
// handler, so the slot must outlive the menu this returns.
GtkWidget* build_menu(StatusSlot* slot, const Menu& menu) {
    GtkWidget* widget = gtk_menu_new();
    // The slot holds this sunk reference in its menu field; do_set_status_menu destroys and unrefs
    // it when a new menu replaces it.
    g_object_ref_sink(widget);
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    // The menu keeps its own reference to the accelerator group, so this function's reference is
    // dropped at once.
    gtk_menu_set_accel_group(GTK_MENU(widget), accelerators);
    g_object_unref(accelerators);
    for (const MenuEntry& entry : menu.entries) {
        if (std::holds_alternative<MenuSeparator>(entry)) {
            gtk_menu_shell_append(GTK_MENU_SHELL(widget), gtk_separator_menu_item_new());
            continue;
        }
        const auto& action = std::get<MenuAction>(entry);
        // Every non-separator entry becomes an item, and a disabled entry is shown greyed out
        // rather than left out.
        GtkWidget* item = gtk_menu_item_new_with_label(action.text.c_str());
        gtk_widget_set_sensitive(item, action.enabled);
        if (action.accelerator) {
            // An accelerator that gtk_accelerator cannot turn into GTK syntax is left off the
            // label; the item is still added.
            if (const auto accel = gtk_accelerator(*action.accelerator)) {
                guint key = 0;
                GdkModifierType modifiers{};
                gtk_accelerator_parse(accel->c_str(), &key, &modifiers);
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
            }
        }
        // The id travels with the item and is freed with it.
        g_object_set_data_full(G_OBJECT(item), "rulvo-id", g_strdup(action.id.c_str()), g_free);
        // On activation the item's stored id and the slot's id go to the owner; an item without an
        // id reports an empty string.
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                             auto* s = static_cast<StatusSlot*>(data);
                             const char* id =
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "rulvo-id"));
                             s->impl->owner_menu_event(id != nullptr ? id : "", s->id);
                         }),
                         slot);
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), item);
    }
    // The menu is shown and populated here but only pops up later, from on_status_button or
    // show_menu_at.
    gtk_widget_show_all(widget);
    return widget;
}

// When GTK cannot report where the icon sits, the event carries an empty rectangle.
TrayRect rect_of(GtkStatusIcon* icon) {
    GdkRectangle area{};
    if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr) == FALSE) return {};
    // GTK reports the item's frame in logical units.
    return TrayRect{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                    static_cast<double>(area.height), RectUnits::logical};
}

// Serves both button-press-event and button-release-event of a GtkStatusIcon and turns them into
// the platform's tray events.
gboolean on_status_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* slot = static_cast<StatusSlot*>(data);
    TrayEvent tray;
    tray.rect = rect_of(icon);
    // Button 1 is left and 3 is right; every other button number, 2 or e.g. 8, is reported as
    // middle.
    tray.button =
        event->button == 1 ? MouseButton::left : (event->button == 3 ? MouseButton::right : MouseButton::middle);
    // GTK sends the second press of a double click as an ordinary press first, so the owner sees
    // down, down, then this double_click.
    if (event->type == GDK_2BUTTON_PRESS) {
        tray.kind = TrayEventKind::double_click;
    } else if (event->type == GDK_3BUTTON_PRESS) {
        return FALSE;  // the third press of a triple click is no click of its own
    } else {
        tray.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
    }
    // The owner hears the event before the menu decision, so a handler that swaps the menu takes
    // effect for this very click.
    slot->impl->owner_tray_event(slot->id, tray);
    // The menu opens on release: opened on press it would take the grab and swallow the release.
    const bool opens_menu =
        tray.kind == TrayEventKind::click && tray.state == ButtonState::up &&
        (tray.button == MouseButton::right || (tray.button == MouseButton::left && slot->menu_on_left_click));
    // The owner may have replaced or removed the slot's menu in its handler; read it afresh.
    if (opens_menu && slot->menu != nullptr) {
        // Passing the triggering event lets GTK place the menu at the pointer and tie the popup to
        // this button.
        gtk_menu_popup_at_pointer(GTK_MENU(slot->menu), reinterpret_cast<GdkEvent*>(event));
    }
    // TRUE marks the event handled, so GTK does no default handling for it.
    return TRUE;
}

// A StatusNotifierWatcher's host asked for our own menu at its point (in screen pixels).
void show_menu_at(StatusSlot* slot, int x, int y) {
    // A Wayland popup needs a window of ours to hang from; hosts there show the exported menu instead.
    if (slot->menu == nullptr || !windows_can_be_placed()) return;
    // The host gives device pixels while GTK places by logical pixels on the root window, hence
    // the division by the root window's scale.
    GdkWindow* root = gdk_get_default_root_window();
    // The floor of 1 keeps a reported scale of 0 from dividing by zero; at scale 2 a point (1920,
    // 40) becomes (960, 20).
    const int scale = std::max(1, gdk_window_get_scale_factor(root));
    const GdkRectangle at{x / scale, y / scale, 1, 1};
    // Both gravities are north-west, so the menu's top-left corner sits on the 1x1 rectangle at
    // the requested point.
    gtk_menu_popup_at_rect(GTK_MENU(slot->menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Per-application folder under the XDG config directory, named by the identifier;
// window-state.json is kept here.
std::filesystem::path config_dir(std::string_view identifier) {
    return std::filesystem::path(g_get_user_config_dir()) / std::string(identifier);
}

// The XDG autostart entry <config>/autostart/<identifier>.desktop; its existence alone is what
// do_is_autostart_enabled reports.
std::filesystem::path autostart_path(std::string_view identifier) {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (std::string(identifier) + ".desktop");
}

// A file that is missing or cannot be opened reads as empty text, not as a failure, so callers
// treat it as nothing saved yet.
Result<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string{};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parent folders are created first, so a first write into a config folder that does not exist yet
// succeeds.
Result<void> write_text(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(fmt::format("could not create {}: {}", path.parent_path().string(), ec.message()));
    return replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Whether the other end of a connected local socket is a process of this user.
bool peer_is_this_user(GSocketConnection* connection) {
    // SO_PEERCRED gives the uid of the process at the other end of the Unix socket; if getsockopt
    // fails the peer counts as a stranger.
    ucred peer{};
    socklen_t size = sizeof(peer);
    const int fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// A launch hands over one JSON line of its arguments and working folder; a line longer than this is no launch of ours
// and is dropped, so no peer can make the running instance hold more.
constexpr std::size_t handover_limit = 64 * 1024;

// State of one incoming hand-over; a single owner holds it at a time, either read_handover's
// caller or the pending async read.
struct HandoverRead {
    GtkPlatform::Impl* impl = nullptr;
    glib::Object<GSocketConnection> connection;  // closed when the read is dropped
    std::string line;
    // GIO writes into this buffer until the read finishes, which is why it lives in the heap
    // object and not on a stack.
    std::array<char, 4096> chunk{};
};

// Parses the hand-over line, keeping only string arguments and a string cwd; malformed JSON still
// reaches the handler, with no arguments and an empty folder.
void deliver_handover(GtkPlatform::Impl& impl, std::string_view line) {
    std::vector<std::string> handed_args;
    std::string cwd;
    boost::system::error_code ec;
    const json::value message = json::parse(line, ec);
    if (!ec && message.is_object()) {
        if (const auto* list = message.as_object().if_contains("args"); list && list->is_array()) {
            for (const auto& arg : list->as_array()) {
                if (arg.is_string()) handed_args.emplace_back(arg.as_string());
            }
        }
        if (const auto* dir = message.as_object().if_contains("cwd"); dir && dir->is_string()) {
            cwd = dir->as_string();
        }
    }
    // With no handler registered, the hand-over is read and dropped.
    if (impl.on_handover) impl.on_handover(std::move(handed_args), std::move(cwd));
}

// Declared ahead because it and on_handover_chunk call each other, one chunk at a time.
void read_handover(std::unique_ptr<HandoverRead> read);

void on_handover_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership first, so every early return below frees the read and, with it, closes
    // the connection.
    std::unique_ptr<HandoverRead> read(static_cast<HandoverRead*>(data));
    // A negative count is a read error; the connection is dropped without delivering anything.
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (got < 0) return;
    read->line.append(read->chunk.data(), static_cast<std::size_t>(got));
    // Anything after the first newline is cut off, so only the first line of a connection is
    // delivered.
    const std::size_t end = read->line.find('\n');
    if (end != std::string::npos) read->line.resize(end);
    // If every read fills the 4096-byte chunk, 16 reads reach exactly 65536 bytes and go on; the
    // 17th makes 69632 and the line is dropped.
    if (read->line.size() > handover_limit) {
        spdlog::warn("a hand-over longer than {} bytes was dropped", handover_limit);
        return;
    }
    // The line ends at its newline, or where the launch closed the connection.
    if (end == std::string::npos && got > 0) return read_handover(std::move(read));
    deliver_handover(*read->impl, read->line);
}

// Starts one asynchronous read of up to a chunk on the connection's input stream.
void read_handover(std::unique_ptr<HandoverRead> read) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(read->connection.get()));
    // Ownership passes to the callback through the user-data pointer; on_handover_chunk wraps it
    // in a unique_ptr again.
    HandoverRead* pending = read.release();  // the callback takes it back
    g_input_stream_read_async(in, pending->chunk.data(), pending->chunk.size(), G_PRIORITY_DEFAULT, nullptr,
                              on_handover_chunk, pending);
}

}  // namespace

// Whether a tray or host actually shows the item: a registered StatusNotifierItem, or an embedded
// GtkStatusIcon. An unknown id, or a main-thread call that fails, answers false.
bool GtkPlatform::status_item_embedded(std::string_view id) {
    // The lookup and the GTK queries run on the main thread through call_on_main.
    return call_on_main<bool>([&]() -> Result<bool> {
               const auto found = m_impl->status_items.find(id);
               if (found == m_impl->status_items.end()) return false;
               const StatusSlot& slot = *found->second;
               if (slot.notifier) return slot.notifier->registered();
               return gtk_status_icon_is_embedded(slot.icon.get()) != FALSE;
           })
        .value_or(false);
}

// A repeated id fails before anything is built; otherwise the slot becomes either a
// StatusNotifierItem or a GtkStatusIcon, never both.
Result<void> GtkPlatform::do_create_status_item(StatusItemSpec definition) {
    if (m_impl->status_items.contains(definition.id))
        return fail(fmt::format("a status item {} exists already", definition.id));
    auto slot = std::make_unique<StatusSlot>();
    slot->impl = m_impl.get();
    slot->id = definition.id;
    slot->menu_on_left_click = definition.menu_on_left_click;
    // The menu widget serves hosts that ask us to show it (ContextMenu) as well as XEmbed trays.
    slot->menu = build_menu(slot.get(), definition.menu);
    const Icon shown = shown_icon(definition.icon, definition.icon_is_template);

    // When a watcher is present, a StatusNotifierItem is tried first; if it cannot be created, the
    // item falls through to the GtkStatusIcon path below.
    if (StatusNotifierItem::watcher_present()) {
        // The slot lives on the heap behind its unique_ptr, so moving the pointer into the map
        // leaves this address valid for the callbacks.
        StatusSlot* raw = slot.get();  // the slot owns the item, so it outlives every event
        auto notifier = StatusNotifierItem::create(
            StatusNotifierDefinition{config().identifier, config().product_name, shown, definition.tooltip,
                                     definition.menu},
            StatusNotifierEvents{[raw](const TrayEvent& event) { raw->impl->owner_tray_event(raw->id, event); },
                                 [raw](const std::string& item) { raw->impl->owner_menu_event(item, raw->id); },
                                 [raw](int x, int y) { show_menu_at(raw, x, y); }});
        // On success the slot has a notifier and no icon; the set_status_* methods branch on this.
        if (notifier) {
            spdlog::info("the status item is a StatusNotifierItem on the session bus");
            slot->notifier = std::move(*notifier);
            m_impl->status_items.insert_or_assign(definition.id, std::move(slot));
            return {};
        }
        spdlog::warn("the status item falls back to a GtkStatusIcon: {}", notifier.error().message);
    } else {
        spdlog::debug(
            "no StatusNotifierWatcher on the session bus: the status item is a GtkStatusIcon for XEmbed trays");
    }

    // A temporary pixbuf is enough here, as GtkStatusIcon is expected to hold its own reference
    // once made from it.
    auto pixbuf = pixbuf_of(shown);
    slot->icon = glib::adopt(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    gtk_status_icon_set_tooltip_text(slot->icon.get(), definition.tooltip.c_str());
    gtk_status_icon_set_title(slot->icon.get(), config().product_name.c_str());
    // No gtk_status_icon_set_name: on an icon that exists it throws the tray window away and makes a new
    // one while the tray host is still taking in the first, and GTK then thaws the new window once too often
    // ("gdk_window_thaw_toplevel_updates" criticals at start whenever a tray host runs).
    g_signal_connect(slot->icon.get(), "button-press-event", G_CALLBACK(on_status_button), slot.get());
    g_signal_connect(slot->icon.get(), "button-release-event", G_CALLBACK(on_status_button), slot.get());
    // The icon is made visible only after its handlers are connected, so no click reaches it
    // earlier unhandled.
    gtk_status_icon_set_visible(slot->icon.get(), TRUE);
    m_impl->status_items.insert_or_assign(definition.id, std::move(slot));
    return {};
}

// Only membership is checked; a slot counts whether its tray host has shown it or not.
bool GtkPlatform::do_has_status_item(std::string_view id) { return m_impl->status_items.contains(id); }

// Unknown ids fail; otherwise the new image goes to whichever of notifier or icon the slot was
// created with.
Result<void> GtkPlatform::do_set_status_icon(std::string_view id, Icon icon, bool is_template) {
    const auto found = m_impl->status_items.find(id);
    if (found == m_impl->status_items.end()) return fail(fmt::format("no status item {}", id));
    const Icon shown = shown_icon(icon, is_template);
    if (found->second->notifier) {
        found->second->notifier->set_icon(shown);
        return {};
    }
    auto pixbuf = pixbuf_of(shown);
    gtk_status_icon_set_from_pixbuf(found->second->icon.get(), pixbuf.get());
    return {};
}

// Updates the tooltip on whichever kind of item the slot is; unknown ids fail.
Result<void> GtkPlatform::do_set_status_tooltip(std::string_view id, std::string tooltip) {
    const auto found = m_impl->status_items.find(id);
    if (found == m_impl->status_items.end()) return fail(fmt::format("no status item {}", id));
    if (found->second->notifier) {
        found->second->notifier->set_tooltip(std::move(tooltip));
        return {};
    }
    gtk_status_icon_set_tooltip_text(found->second->icon.get(), tooltip.c_str());
    return {};
}

// Swaps the slot's menu widget and, for a notifier, the exported menu too; unknown ids fail.
Result<void> GtkPlatform::do_set_status_menu(std::string_view id, Menu menu) {
    const auto found = m_impl->status_items.find(id);
    if (found == m_impl->status_items.end()) return fail(fmt::format("no status item {}", id));
    StatusSlot& slot = *found->second;
    GtkWidget* old = slot.menu;
    // The new menu is built before the old one is destroyed, so the slot never points at a
    // destroyed widget.
    slot.menu = build_menu(&slot, menu);
    if (old != nullptr) {
        // Destroy detaches the old menu, and the unref drops the reference build_menu took when it
        // sank it.
        gtk_widget_destroy(old);
        g_object_unref(old);
    }
    if (slot.notifier) slot.notifier->set_menu(menu);
    return {};
}

// libnotify is initialised lazily on the first notification; a failed init leaves the flag false,
// so the next call tries again.
Result<void> GtkPlatform::do_notify(std::string title, std::string body) {
    if (!m_impl->notifications_ready) {
        if (notify_init(config().product_name.c_str()) == FALSE)
            return fail("the notification service is not available");
        m_impl->notifications_ready = true;
    }
    // Notification servers read the body as markup.
    glib::String escaped(g_markup_escape_text(body.c_str(), -1));
    auto notification = glib::adopt(notify_notification_new(title.c_str(), escaped.get(), nullptr));
    GError* error = nullptr;
    if (notify_notification_show(notification.get(), &error) == FALSE) {
        return glib_failure(error, "could not show the notification");
    }
    return {};
}

// Decides whether this launch runs or hands its arguments to a running instance of the same user,
// over a Unix socket named by the identifier.
Result<InstanceRole> GtkPlatform::do_single_instance(std::vector<std::string> args, std::string working_dir,
                                                     HandoverHandler on_handover) {
    const std::filesystem::path path = single_instance_socket(config().identifier);
    struct stat info {};
    // lstat does not follow links, so a symlink or a file owned by another uid at the socket path
    // is caught here.
    if (lstat(path.c_str(), &info) == 0 && (!S_ISSOCK(info.st_mode) || info.st_uid != getuid())) {
        // Someone else's file: run on without hand-over rather than talk to it or remove it.
        return InstanceRole::primary;
    }

    auto address = glib::adopt(g_unix_socket_address_new(path.c_str()));
    auto client = glib::adopt(g_socket_client_new());
    GError* error = nullptr;
    auto connection =
        glib::adopt(g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &error));
    // A successful connect means a running instance is listening; this launch sends its arguments
    // and reports handed_over.
    if (connection) {
        // Only this user's own instance hears this launch: another user's socket, put there after the check above,
        // would otherwise get its arguments and working folder, and the launch would end unstarted.
        if (!peer_is_this_user(connection.get())) {
            g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
            return InstanceRole::primary;
        }
        json::array list;
        for (const std::string& arg : args) list.emplace_back(arg);
        // The message is one JSON object with args and cwd, ended by the newline that
        // on_handover_chunk reads up to.
        const std::string message = json::serialize(json::object{{"args", list}, {"cwd", working_dir}}) + "\n";
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
        // Write errors are ignored: the launch reports handed_over once it has connected and
        // passed the peer check.
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        return InstanceRole::handed_over;
    }
    // Refused means a socket file with no listener, and not found means no file; only these two
    // count as stale and let this process listen.
    const bool stale = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
                       g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    g_clear_error(&error);
    if (!stale) return InstanceRole::primary;  // any other failure: go on without listening

    // The stale file must go, or binding a new listener at the same path fails.
    unlink(path.c_str());
    // Stored before listening, so the first incoming connection already finds a handler.
    m_impl->on_handover = std::move(on_handover);
    m_impl->instance_service = glib::adopt(g_socket_service_new());
    // If binding fails the process still runs as primary, just without receiving hand-overs.
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(m_impl->instance_service.get()),
                                      G_SOCKET_ADDRESS(address.get()), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                      nullptr, nullptr, &error) == FALSE) {
        g_clear_error(&error);
        m_impl->instance_service.reset();
        return InstanceRole::primary;
    }
    // Owner-only permissions on the socket; peer_is_this_user still checks every connecting launch
    // on its own side.
    chmod(path.c_str(), 0600);
    // Device and inode identify this socket file, so release_instance_socket removes it only if it
    // is still the same file.
    if (lstat(path.c_str(), &info) == 0) {
        m_impl->instance_socket = path;
        m_impl->instance_device = info.st_dev;
        m_impl->instance_inode = info.st_ino;
    }
    g_signal_connect(m_impl->instance_service.get(), "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* incoming, GObject*, gpointer data) -> gboolean {
                         auto read = std::make_unique<HandoverRead>();
                         read->impl = static_cast<Impl*>(data);
                         read->connection = glib::retain(incoming);
                         read_handover(std::move(read));
                         return TRUE;
                     }),
                     m_impl.get());
    g_socket_service_start(m_impl->instance_service.get());
    return InstanceRole::primary;
}

// Stops listening and removes the socket file, but only while that path still holds the same
// socket this process bound.
void GtkPlatform::Impl::release_instance_socket() {
    if (!instance_service) return;
    struct stat info {};
    // A file at the path with other device or inode numbers belongs to someone else, or to a later
    // instance, and is left in place.
    if (!instance_socket.empty() && lstat(instance_socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        info.st_dev == instance_device && info.st_ino == instance_inode) {
        unlink(instance_socket.c_str());
    }
    instance_socket.clear();
    g_socket_service_stop(instance_service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(instance_service.get()));
    instance_service.reset();
}

Result<void> GtkPlatform::do_save_window_state(std::string_view label) {
    // Unknown labels fail with the slot lookup's own error.
    auto found = m_impl->slot(label);
    if (!found) return std::unexpected(found.error());
    GtkWindow* window = GTK_WINDOW((*found)->window);
    WindowState state;
    int width = 0;
    int height = 0;
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &width, &height);
    // Negative sizes from GTK are stored as 0, which do_restore_window_state then takes as no size
    // to apply.
    state.width = static_cast<std::uint32_t>(std::max(width, 0));
    state.height = static_cast<std::uint32_t>(std::max(height, 0));
    state.maximized = gtk_window_is_maximized(window) != FALSE;
    state.decorated = gtk_window_get_decorated(window) != FALSE;
    // Full screen comes from the slot's own record rather than a GTK query.
    state.full_screen = (*found)->full_screen;
    const auto file = config_dir(config().identifier) / "window-state.json";
    // The existing file is passed in so write_window_state can keep the entries of other labels;
    // an unreadable file starts from empty text.
    auto existing = read_text(file);
    return write_text(file, write_window_state(existing.value_or(""), label, state));
}

// Applies a saved state for the label; with nothing saved, the window is left as it is and the
// call succeeds.
Result<void> GtkPlatform::do_restore_window_state(std::string_view label) {
    auto found = m_impl->slot(label);
    if (!found) return std::unexpected(found.error());
    auto text = read_text(config_dir(config().identifier) / "window-state.json");
    if (!text) return std::unexpected(text.error());
    const auto state = read_window_state(*text, label);
    if (!state) return {};  // nothing saved yet
    GtkWindow* window = GTK_WINDOW((*found)->window);
    gtk_window_move(window, state->x, state->y);
    // A saved width or height of 0 skips the resize, so the window keeps its current size.
    if (state->width > 0 && state->height > 0) {
        gtk_window_resize(window, static_cast<int>(state->width), static_cast<int>(state->height));
    }
    gtk_window_set_decorated(window, state->decorated);
    // Maximize and full screen come last, after the move and resize have set the window's normal
    // geometry.
    if (state->maximized) gtk_window_maximize(window);
    if (state->full_screen) gtk_window_fullscreen(window);
    return {};
}

Result<void> GtkPlatform::do_enable_autostart() {
    // The autostart entry names the program found through /proc/self/exe.
    const auto program = running_program(config().product_name, "/proc/self/exe");
    if (!program) return std::unexpected(program.error());
    const auto entry = autostart_entry(config().product_name, *program);
    if (!entry) return std::unexpected(entry.error());
    return write_text(autostart_path(config().identifier), *entry);
}

Result<void> GtkPlatform::do_disable_autostart() {
    std::error_code ec;
    // Removing an entry that does not exist is no error, so disabling twice succeeds.
    std::filesystem::remove(autostart_path(config().identifier), ec);
    if (ec) return fail(fmt::format("could not remove the autostart entry: {}", ec.message()));
    return {};
}

Result<bool> GtkPlatform::do_is_autostart_enabled() {
    std::error_code ec;
    // Enabled means the entry file exists; its content is not checked.
    const bool exists = std::filesystem::exists(autostart_path(config().identifier), ec);
    if (ec) return fail(fmt::format("could not read the autostart entry: {}", ec.message()));
    return exists;
}

Result<void> GtkPlatform::do_write_clipboard(std::string text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return fail("no clipboard");
    // The explicit length lets the text carry embedded zero bytes.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Asks a clipboard manager, if one runs, to keep the text after this process exits.
    gtk_clipboard_store(clipboard);
    return {};
}

namespace {

// Heap state of one open file dialog, owned by the dialog's response handler, which frees it after
// it calls done.
struct DialogRun {
    DialogCallback done;
    glib::Object<GtkFileChooserNative> chooser;
};

// Shows a modal native file chooser; done receives the chosen paths, or an empty list when the
// user cancels.
void run_dialog(GtkWindow* parent, GtkFileChooserAction action, const DialogOptions& options, DialogCallback done) {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    auto* run = new DialogRun{std::move(done), glib::adopt(gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                                                       action, accept, "_Cancel"))};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(run->chooser.get()), TRUE);
    // Several selections are allowed only for opening files, never for saving or for choosing a
    // folder.
    gtk_file_chooser_set_select_multiple(chooser, options.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.default_path) {
        const auto& path = *options.default_path;
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
            // For saving, a default path such as docs/report.pdf opens in docs with report.pdf
            // filled in as the name.
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        } else {
            // For opening, the default path is taken as the folder to start in.
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
        }
    }
    for (const FileFilter& filter : options.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            // Each extension becomes a glob, e.g. "png" turns into "*.png"; the chooser takes over
            // the floating filter.
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    g_signal_connect(run->chooser.get(), "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         // The handler takes ownership back; the run, and with it the chooser
                         // reference, is freed when the handler returns.
                         std::unique_ptr<DialogRun> finished(static_cast<DialogRun*>(data));
                         std::vector<std::filesystem::path> chosen;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                             for (GSList* it = files; it != nullptr; it = it->next) {
                                 chosen.emplace_back(static_cast<const char*>(it->data));
                             }
                             g_slist_free_full(files, g_free);
                         }
                         // Handlers are disconnected before done runs, so no later response can
                         // reach the run this handler is about to free.
                         g_signal_handlers_disconnect_by_data(dialog, data);
                         finished->done(std::move(chosen));
                     }),
                     run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->chooser.get()));
}

}  // namespace

// Unknown labels are not an error: the dialog is then shown without a parent window.
void GtkPlatform::do_open_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    // A test-supplied answer goes to done at once and no dialog is shown.
    if (auto answer = test_hooks::file_dialog_answer()) return done(std::move(*answer));
    auto slot = m_impl->slot(label);
    const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    run_dialog(slot ? GTK_WINDOW((*slot)->window) : nullptr, action, options, std::move(done));
}

void GtkPlatform::do_save_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    // A save dialog answers one path.
    if (auto answer = test_hooks::file_dialog_answer()) {
        // E.g. three test-supplied paths are cut down to the first.
        if (answer->size() > 1) answer->resize(1);
        return done(std::move(*answer));
    }
    auto slot = m_impl->slot(label);
    run_dialog(slot ? GTK_WINDOW((*slot)->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(done));
}

// Files are written through replace_file, like write_text, but without creating missing parent
// folders.
Result<void> GtkPlatform::do_write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return replace_file(path, bytes);
}

// The URI goes to the desktop's default handler for its scheme through GIO.
Result<void> GtkPlatform::do_open_url(std::string_view url) {
    const std::string text(url);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error) == FALSE) {
        return glib_failure(error, fmt::format("could not open {}", text));
    }
    return {};
}

// Paths are turned into file URIs first, so spaces and other special characters are escaped before
// the default handler opens them.
Result<void> GtkPlatform::do_open_path(const std::filesystem::path& path) {
    auto file = glib::adopt(g_file_new_for_path(path.c_str()));
    glib::String uri(g_file_get_uri(file.get()));
    return do_open_url(uri.get());
}

std::filesystem::path administrator_program() {
    // Tests of the prompt run as an unprivileged user with a stand-in that answers it.
    if (auto program = test_hooks::variable("RULVO_TEST_PKEXEC"); program && !program->empty()) return *program;
    return "/usr/bin/pkexec";
}

// Runs argv to completion and captures its output; a program that ran counts as success whatever
// its exit code, and only a failed spawn is an error.
Result<ProcessOutcome> run_privileged_program(std::vector<std::string> argv) {
    // pkexec asks for the administrator's password; a process that is root already runs the step itself.
    if (geteuid() != 0) argv.insert(argv.begin(), administrator_program().string());
    // These pointers point into argv's strings, so argv must not change until g_spawn_sync
    // returns.
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // By its path only: a PATH entry must never stand in for the program that runs as root.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL);
    if (g_spawn_sync(nullptr, raw.data(), nullptr, flags, nullptr, nullptr, &out, &err, &status, &error) == FALSE) {
        auto failure = glib_failure(error, fmt::format("could not run {}", argv.front()));
        return std::unexpected(failure.error());
    }
    glib::String owned_out(out);
    glib::String owned_err(err);
    ProcessOutcome outcome;
    // A program killed by a signal reports 128 plus the signal number, e.g. 137 for SIGKILL (9),
    // as shells do.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The strings are copied out here, before the owners above free the GLib buffers at return.
    outcome.standard_output = out != nullptr ? out : "";
    outcome.standard_error = err != nullptr ? err : "";
    return outcome;
}

Result<ProcessOutcome> GtkPlatform::do_run_privileged(std::vector<std::string> argv) {
    return run_privileged_program(std::move(argv));
}

// Maps each folder kind to its GLib XDG lookup; data and local_data both resolve to the user data
// directory.
std::optional<std::filesystem::path> GtkPlatform::do_standard_folder(StandardFolder folder) {
    const char* path = nullptr;
    switch (folder) {
    case StandardFolder::home: path = g_get_home_dir(); break;
    case StandardFolder::config: path = g_get_user_config_dir(); break;
    case StandardFolder::data:
    case StandardFolder::local_data: path = g_get_user_data_dir(); break;
    case StandardFolder::cache: path = g_get_user_cache_dir(); break;
    case StandardFolder::state: path = g_get_user_state_dir(); break;
    case StandardFolder::temp: path = g_get_tmp_dir(); break;
    }
    // A folder GLib reports as null or empty counts as unknown.
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::filesystem::path(path);
}

}  // namespace rulvo_platform
