// GtkStatusIcon is deprecated in GTK 3 but is what XEmbed tray hosts show where no StatusNotifierWatcher runs.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <filesystem>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "display_backend.hpp"
#include "gtk_impl.hpp"
#include "rulvo_platform/script_json.hpp"
#include "rulvo_platform/test_hooks.hpp"

namespace rulvo_platform {

namespace {

// A restart hands the new image the standard streams only. Much of what this process opened has no close-on-exec
// (the log file, the daemon's socket, the random device), and would otherwise stay open, unused, in every later run.
void close_on_exec_above_stdio() {
    // Marks every descriptor from 3 up as close-on-exec without closing any; a non-zero result (an
    // older kernel or a refused call) falls through to the per-descriptor loop.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: one descriptor at a time.
    std::error_code ec;
    // Descriptors are collected first and flagged afterwards, so the directory is not changed
    // while it is being listed; a read error in `ec` just leaves the list empty.
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // Names that do not parse as numbers give 0 and are dropped by the test below, along with
        // 0–2.
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) open.push_back(fd);
    }
    // The iterator's own descriptor may be listed; by now it is closed, and the failing fcntl is
    // ignored like any other failure.
    for (const int fd : open) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

GdkRGBA to_gdk(Rgba colour) {
    // Channels go from 0–255 to GDK's 0.0–1.0, e.g. 128 becomes about 0.502 and 255 becomes 1.0.
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

Monitor describe(GdkMonitor* monitor) {
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // GDK reports monitor geometry in logical units; multiplying by the integer scale gives
    // physical pixels, e.g. a 1920×1080 monitor at scale 2 is reported as 3840×2160.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    auto scaled = [scale](int value) { return value * scale; };
    // Sizes are clamped at 0 before the unsigned cast, so a negative width cannot wrap to a huge
    // value.
    auto size = [scale](int value) { return static_cast<std::uint32_t>(std::max(0, value * scale)); };
    return Monitor{model != nullptr ? model : "",
                   {scaled(geometry.x), scaled(geometry.y)},
                   {size(geometry.width), size(geometry.height)},
                   {scaled(work.x), scaled(work.y)},
                   {size(work.width), size(work.height)},
                   static_cast<double>(scale)};
}

// The asset request handler of the page scheme.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    // `data` is the GtkPlatform passed when the scheme was registered in create, so every request
    // reads the current asset table and policy.
    const auto* platform = static_cast<const GtkPlatform*>(data);
    serve_page_request(request, platform->config().assets, platform->config().content_security_policy);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    // A value that cannot be turned into JSON gives a null string, which is delivered as an empty
    // message.
    glib::String text(jsc_value_to_json(value, 0));
    auto context = glib::retain(jsc_value_get_context(value));
    // The reply and the JS context are given references of their own and wrapped in shared_ptrs,
    // so the answer callback can run after this handler returns, and every copy of it shares them.
    // Both are released when the last copy goes.
    webkit_script_message_reply_ref(reply);
    auto held = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
    auto shared_context = std::shared_ptr<JSCContext>(context.release(), [](JSCContext* c) { g_object_unref(c); });
    slot->impl->deliver(slot->label, slot->origin, text ? text.get() : "",
                        [held, shared_context](std::string envelope) {
                            // The envelope is parsed in the page's own JS context, so the value
                            // returned belongs to that context.
                            auto answer = glib::adopt(jsc_value_new_from_json(shared_context.get(), envelope.c_str()));
                            webkit_script_message_reply_return_value(held.get(), answer.get());
                        });
    // TRUE tells WebKit the reply is handled here; it is returned through `held`, possibly later.
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<WindowSlot*>(data);
    // Only the commit changes which page is running; the other load stages are ignored.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The committed address, not the one a navigation in flight shows: until the commit the old page
    // still runs and its messages are judged by where it came from.
    const char* uri = webkit_web_view_get_uri(view);
    // The origin that later messages from this view are judged by is set before the owner hears of
    // the new page.
    slot->origin = origin_of(uri != nullptr ? uri : "");
    slot->impl->owner_page_reloaded(slot->label);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Only navigation and new-window decisions reach the owner; for responses, FALSE leaves
    // WebKit's default in place.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // what to do with a response: the default
    auto* slot = static_cast<WindowSlot*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NavigationRequest request;
    request.uri = uri != nullptr ? uri : "";
    request.target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::new_window
                                                                           : NavigationTarget::this_view;
    request.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.mouse_button = webkit_navigation_action_get_mouse_button(action);
    request.meta_or_alt =
        (webkit_navigation_action_get_modifiers(action) & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;

    // A one-shot pass: only a same-view load of exactly the forced URI gets through unasked, and
    // clearing it means a later navigation to that URI goes to the owner again. Any other
    // navigation in between leaves it set.
    if (!slot->forced_uri.empty() && request.target == NavigationTarget::this_view && request.uri == slot->forced_uri) {
        slot->forced_uri.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Any answer other than allow ignores the navigation, a new window included.
    if (slot->impl->owner_navigation(slot->label, request) == NavigationDecision::allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    // TRUE tells WebKit the decision has been made here.
    return TRUE;
}

// The driver's session drives the main window's page; the other pages are reachable as its other windows.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<GtkPlatform::Impl*>(data);
    const auto found = impl->windows.find("main");
    // With no window labelled "main" the session is given no view.
    return found != impl->windows.end() ? found->second->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "rulvo-desktop");
    webkit_automation_session_set_application_info(session, info);
    // Only this function's reference is released; the session was handed the info before that.
    webkit_application_info_unref(info);
    // `data` is the Impl that allow_automation registered, passed on to view creation.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

// Only a test build lets WebKit's WebDriver service in, and only when it starts us with its flag; a release build has
// no way to turn it on.
void allow_automation(GtkPlatform::Impl& impl) {
    // Without the flag in the arguments nothing is registered and `automation` stays false, so
    // views are created as not automation-controlled.
    if (!test_hooks::automation(impl.args)) return;
    impl.automation = true;
    webkit_web_context_set_automation_allowed(impl.context.get(), TRUE);
    g_signal_connect(impl.context.get(), "automation-started", G_CALLBACK(on_automation_started), &impl);
}

// Converts the GtkPlatform owner to the Platform base; a creation error passes through unchanged.
Result<std::unique_ptr<Platform>> make_gtk_platform(ShellConfig config, std::vector<std::string> args) {
    auto made = GtkPlatform::create(std::move(config), std::move(args));
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<Platform>(std::move(*made));
}

void serve_page_request(WebKitURISchemeRequest* request, const AssetTable& assets, std::string_view policy) {
    // Any failure to serve the path reaches WebKit as a not-found error carrying the message
    // serve_asset gave.
    const auto response = serve_asset(assets, webkit_uri_scheme_request_get_path(request), policy);
    if (!response) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is moved to the heap rather than copied, and the GBytes deletes it through the free
    // function when its last reference goes.
    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        body);
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // From here the stream holds the only reference to the bytes, so `body` stays valid for as
    // long as the stream lives, including the size read below.
    g_bytes_unref(bytes);
    auto answer = glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
    webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
    // Content-Type is set both on the response and as a header; Content-Security-Policy is added
    // only when serve_asset supplied one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
    if (response->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    // `answer` and `stream` drop this function's references when it returns; what WebKit keeps is
    // its own.
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

Result<WindowSlot*> GtkPlatform::Impl::slot(std::string_view label) {
    const auto found = windows.find(label);
    // An unknown label is reported as an error, not asserted, since windows can be destroyed while
    // callers still hold their labels.
    if (found == windows.end()) return fail(fmt::format("no window labelled {}", label));
    return found->second.get();
}

Result<void> glib_failure(GError* error, std::string_view what) {
    // Takes ownership of `error` and frees it; a null error still yields a failure, with "unknown
    // failure" as the text.
    std::string text = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown failure");
    if (error != nullptr) g_error_free(error);
    return fail(std::move(text));
}

GtkPlatform::GtkPlatform(ShellConfig config, std::vector<std::string> args)
    : Platform(std::move(config)), m_impl(std::make_unique<Impl>()) {
    m_impl->owner = this;
    m_impl->args = std::move(args);
    std::error_code ec;
    // If the link cannot be read, `executable` stays empty and a restart falls back to
    // /proc/self/exe.
    m_impl->executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(ShellConfig config, std::vector<std::string> args) {
    // This has to come before gtk_init_check: the allowed backends only count if they are set
    // before GTK opens the display.
    select_display_backend();
    if (gtk_init_check(nullptr, nullptr) == FALSE) return fail("cannot open the display");
    std::unique_ptr<GtkPlatform> platform(new GtkPlatform(std::move(config), std::move(args)));
    Impl& impl = *platform->m_impl;
    const ShellConfig& settings = platform->config();

    // Fixed data folders keep localStorage and the other page data across starts.
    const std::string data = fmt::format("{}/{}", g_get_user_data_dir(), settings.identifier);
    // Both folders sit under the user's data and cache directories, named by the configured
    // identifier.
    const std::string cache = fmt::format("{}/{}", g_get_user_cache_dir(), settings.identifier);
    auto manager = glib::adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                               "base-cache-directory", cache.c_str(), nullptr));
    impl.context = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context.get());
    const std::string scheme(page_scheme);
    // The page scheme is marked secure and CORS-enabled before any view loads from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // No destroy function is given; the platform pointer is used for every request for as long as
    // the context serves the scheme.
    webkit_web_context_register_uri_scheme(impl.context.get(), scheme.c_str(), serve_request, platform.get(), nullptr);
    allow_automation(impl);

    if (settings.default_window_icon) {
        const Icon& icon = *settings.default_window_icon;
        // The pixbuf borrows icon.rgba without copying (no destroy function): 8-bit RGBA with
        // alpha, each row width×4 bytes, e.g. 1024 bytes for a 256-pixel-wide icon.
        auto pixbuf = glib::adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                           static_cast<int>(icon.width * 4), nullptr, nullptr));
        gtk_window_set_default_icon(pixbuf.get());
    }
    return platform;
}

GtkPlatform::~GtkPlatform() {
    // The queue is closed first: anything posted later is dropped, and the idle source is removed
    // before Impl is gone.
    m_impl->end_queue();
    for (auto& [id, slot] : m_impl->status_items) {
        // Each status item's handlers are detached before its menu is destroyed, so no callback
        // runs with a slot that is about to go.
        slot->notifier.reset();
        if (slot->icon) g_signal_handlers_disconnect_by_data(slot->icon.get(), slot.get());
        if (slot->menu != nullptr) {
            gtk_widget_destroy(slot->menu);
            g_object_unref(slot->menu);  // the reference build_menu sank
        }
    }
    for (auto& [label, slot] : m_impl->windows) {
        // Disconnecting first keeps the window's "destroy" handler from running during
        // gtk_widget_destroy; that handler erases the slot from `windows`, which this loop is
        // iterating.
        g_signal_handlers_disconnect_by_data(slot->window, slot.get());
        g_signal_handlers_disconnect_by_data(slot->view, slot.get());
        g_signal_handlers_disconnect_by_data(slot->content.get(), slot.get());
        gtk_widget_destroy(slot->window);
    }
    // The socket goes last, once no window or status item can react any more.
    m_impl->release_instance_socket();
}

// Main-thread hand-off: one queue drained by an idle callback, so work dropped at the end of the loop
// breaks the promises of callers that wait for it.
void GtkPlatform::do_post(std::function<void()> work) {
    // The same mutex guards `queue`, `drain_source` and `ended`, so posts from any thread and the
    // drain on the main thread see one consistent state.
    std::scoped_lock lock(m_impl->queue_mutex);
    // After end_queue nothing is queued: the function is destroyed at once, with whatever its
    // destruction does to a caller waiting on it.
    if (m_impl->ended) return;  // `work` is destroyed here
    m_impl->queue.push_back(std::move(work));
    // At most one idle source is pending; one already scheduled will pick up this item too, so
    // three posts before it runs make a single batch of three.
    if (m_impl->drain_source != 0) return;
    m_impl->drain_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            std::deque<std::function<void()>> batch;
            {
                std::scoped_lock drain_lock(impl->queue_mutex);
                // The queue is taken under the lock and run without it, so queued work can post
                // more; resetting `drain_source` lets such a post schedule a fresh source.
                batch.swap(impl->queue);
                impl->drain_source = 0;
            }
            for (auto& queued : batch) queued();
            // One-shot: each drain removes its own source.
            return G_SOURCE_REMOVE;
        },
        m_impl.get(), nullptr);
}

void GtkPlatform::Impl::end_queue() {
    // `dropped` is declared before the lock, so the lock is released first and the dropped
    // functions are destroyed outside it; their destructors may post or wake waiters without
    // deadlocking.
    std::deque<std::function<void()>> dropped;
    std::scoped_lock lock(queue_mutex);
    ended = true;
    dropped.swap(queue);
    // Removing the pending idle source means the drain never runs against an Impl that is being
    // torn down.
    if (drain_source != 0) g_source_remove(drain_source);
    drain_source = 0;
}

namespace {

// The end of a desktop session (SIGTERM), or a terminal's hang-up or interrupt, ends the loop as quitting does, so what
// runs at the exit (a downloaded update's install) still runs. The watches stay until the run is over: a second signal
// while that work runs does not cut it short.
class SignalWatches {
public:
    explicit SignalWatches(Platform& platform) {
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            m_sources.push_back(g_unix_signal_add(
                signal,
                +[](gpointer data) -> gboolean {
                    // Every signal requests exit 0; G_SOURCE_CONTINUE keeps the watch, so a
                    // repeated signal just requests exit again instead of falling back to the
                    // default action.
                    static_cast<Platform*>(data)->exit(0);
                    return G_SOURCE_CONTINUE;
                },
                &platform));
        }
    }
    ~SignalWatches() {
        // Removed when do_run returns, after the exit event has run.
        for (const guint source : m_sources) g_source_remove(source);
    }
    SignalWatches(const SignalWatches&) = delete;
    SignalWatches& operator=(const SignalWatches&) = delete;

private:
    std::vector<guint> m_sources;
};

}  // namespace

Result<int> GtkPlatform::do_run(SetupHook setup) {
    // Lives for the whole of do_run, so the watches cover the loop and the exit work after it.
    const SignalWatches watches(*this);
    WebKitWebView* first_view = nullptr;
    for (const WindowDefinition& definition : config().windows) {
        // Definitions without `create` get no window or slot, so the label is unknown to every
        // slot lookup.
        if (!definition.create) continue;
        auto slot = std::make_unique<WindowSlot>();
        slot->impl = m_impl.get();
        slot->label = definition.label;
        slot->resizable = definition.resizable;

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        slot->window = window;
        // A hidden title is set as an empty string, not left unset.
        gtk_window_set_title(GTK_WINDOW(window), definition.hidden_title ? "" : definition.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(definition.size.width),
                                    static_cast<int>(definition.size.height));
        GdkGeometry hints{};
        int hint_mask = 0;
        if (definition.min_size) {
            hints.min_width = static_cast<int>(definition.min_size->width);
            hints.min_height = static_cast<int>(definition.min_size->height);
            hint_mask |= GDK_HINT_MIN_SIZE;
        }
        if (definition.max_size) {
            hints.max_width = static_cast<int>(definition.max_size->width);
            hints.max_height = static_cast<int>(definition.max_size->height);
            hint_mask |= GDK_HINT_MAX_SIZE;
        }
        // This replaces any min or max size given above: both are set to the window's own size,
        // and the mask is overwritten, not extended.
        if (!definition.resizable) {
            // Pinned by its hints rather than made non-resizable: GTK never shrinks a non-resizable window below the
            // largest size it has had, so the application could not fit it to smaller content later.
            hints.min_width = hints.max_width = static_cast<int>(definition.size.width);
            hints.min_height = hints.max_height = static_cast<int>(definition.size.height);
            hint_mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
        }
        if (hint_mask != 0) {
            // Hints are set only when some bound applies.
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
        }
        gtk_window_set_decorated(GTK_WINDOW(window), definition.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(window), definition.always_on_top);
        gtk_window_set_keep_below(GTK_WINDOW(window), definition.always_on_bottom);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), definition.skip_taskbar);
        // One flag hides the window from both the taskbar and the pager.
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window), definition.skip_taskbar);
        gtk_window_set_deletable(GTK_WINDOW(window), definition.closable);
        gtk_window_set_accept_focus(GTK_WINDOW(window), definition.focusable);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), definition.focus);
        if (definition.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window));
        // An explicit position wins over centring; with neither, the window manager places the
        // window.
        if (definition.position) {
            gtk_window_move(GTK_WINDOW(window), static_cast<int>(definition.position->x),
                            static_cast<int>(definition.position->y));
        } else if (definition.center) {
            gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        }
        if (definition.theme == Theme::dark) {
            // This is a process-wide GTK setting, so once any definition asks for dark, every
            // window prefers the dark theme.
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        }

        slot->content = glib::adopt(webkit_user_content_manager_new());
        // Pages post to the handler named "rulvo"; the signal's detail below matches that name, so
        // only its messages reach on_script_message.
        webkit_user_content_manager_register_script_message_handler_with_reply(slot->content.get(), "rulvo", nullptr);
        g_signal_connect(slot->content.get(), "script-message-with-reply-received::rulvo",
                         G_CALLBACK(on_script_message), slot.get());
        auto settings = glib::adopt(webkit_settings_new());
        webkit_settings_set_enable_developer_extras(settings.get(), config().developer_tools);
        // Page scripts get no clipboard access.
        webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
        // The view starts floating; the window takes it over when it is added. Every later view shares the first
        // one's web process: pages of our own origin need no process of their own, and one for the hidden popover
        // would hold its memory from the first moment on.
        // A related view takes its web context from the first one and refuses to be given one as well.
        const auto automation = static_cast<gboolean>(m_impl->automation);
        auto* view = WEBKIT_WEB_VIEW(
            first_view == nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->context.get(),
                                                 "user-content-manager", slot->content.get(), "settings",
                                                 settings.get(), "is-controlled-by-automation", automation, nullptr)
                                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view,
                                                 "user-content-manager", slot->content.get(), "settings",
                                                 settings.get(), "is-controlled-by-automation", automation, nullptr));
        // Only the first created view carries the web context; every later one is related to it.
        if (first_view == nullptr) first_view = view;
        slot->view = view;
        const GdkRGBA background = to_gdk(definition.background);
        // The background is shown while the page has not painted yet.
        webkit_web_view_set_background_color(view, &background);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), slot.get());
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), slot.get());
        // The window takes over the view's floating reference here.
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));

        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             auto* s = static_cast<WindowSlot*>(data);
                             // Returning TRUE stops GTK's default handling, so a prevented close
                             // keeps the window; any other response lets it be destroyed.
                             return s->impl->owner_window_event({s->label, WindowEventKind::close_requested, false}) ==
                                    CloseResponse::prevent;
                         }),
                         slot.get());
        g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             auto* s = static_cast<WindowSlot*>(data);
                             s->impl->owner_window_event({s->label, WindowEventKind::focused, false});
                             // FALSE lets GTK's own focus handling run after the owner has been
                             // told.
                             return FALSE;
                         }),
                         slot.get());
        g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             auto* s = static_cast<WindowSlot*>(data);
                             s->impl->owner_window_event({s->label, WindowEventKind::focus_lost, false});
                             return FALSE;
                         }),
                         slot.get());
        g_signal_connect(
            window, "window-state-event",
            G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                auto* s = static_cast<WindowSlot*>(data);
                // Only changes to the fullscreen bit are reported, and `full_screen` is cached
                // here for do_is_full_screen.
                if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
                    s->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                    s->impl->owner_window_event({s->label, WindowEventKind::full_screen_changed, s->full_screen});
                }
                return FALSE;
            }),
            slot.get());
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* s = static_cast<WindowSlot*>(data);
                             // The slot goes once GTK has finished with the window.
                             auto* impl = s->impl;
                             // The label is copied because erasing the slot destroys `s` and its
                             // string before the owner's call could use them.
                             const std::string label = s->label;
                             g_signal_handlers_disconnect_by_data(s->view, s);
                             g_signal_handlers_disconnect_by_data(s->content.get(), s);
                             // The owner hears of the change before the slot is erased, while the
                             // label still resolves.
                             impl->owner_page_reloaded(label);
                             // Erasing destroys the slot, dropping its content-manager reference;
                             // the window itself is already being destroyed by GTK.
                             impl->windows.erase(label);
                         }),
                         slot.get());

        // Every page is loaded from the page scheme's origin followed by the definition's path.
        const std::string url = std::string(page_origin) + definition.url;
        webkit_web_view_load_uri(view, url.c_str());
        // Fullscreen and maximize are requested before the window is shown, so it maps in that
        // state.
        if (definition.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
        if (definition.maximized) gtk_window_maximize(GTK_WINDOW(window));
        if (definition.visible) gtk_widget_show(window);
        // Slots are keyed by label for every later lookup.
        m_impl->windows.insert_or_assign(definition.label, std::move(slot));
    }

    if (setup) {
        // A failed setup ends the queue and returns before the loop starts; the windows already
        // made are left to the destructor.
        if (auto ready = setup(); !ready) {
            m_impl->end_queue();
            return std::unexpected(ready.error());
        }
    }
    run_event(RunEvent::ready);
    // `running` is true only while gtk_main runs, so do_exit calls gtk_main_quit only when there
    // is a loop to quit.
    m_impl->running = true;
    gtk_main();
    m_impl->running = false;
    run_event(RunEvent::exit);
    // The queue ends after the exit event, so work posted while that event runs is dropped rather
    // than run.
    m_impl->end_queue();
    // A restart needs argv[0]; with no arguments the process just returns its exit code.
    if (m_impl->restart && !m_impl->args.empty()) {
        std::vector<char*> argv;
        // The pointers point into `args`, which stays unchanged until execv.
        for (std::string& arg : m_impl->args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The new image must find the single-instance address free, not answered by our own listener.
        m_impl->release_instance_socket();
        close_on_exec_above_stdio();
        // execv replaces the process image and returns only on failure, with errno set.
        execv(m_impl->executable.empty() ? "/proc/self/exe" : m_impl->executable.c_str(), argv.data());
        return fail(fmt::format("could not restart: {}", g_strerror(errno)));
    }
    return m_impl->exit_code;
}

void GtkPlatform::do_exit(int code) {
    // Called before the loop starts, the code is only stored; the loop is not prevented from
    // starting.
    m_impl->exit_code = code;
    if (m_impl->running) gtk_main_quit();
}

void GtkPlatform::do_restart() {
    m_impl->restart = true;
    // A restart is an exit with code 0 that do_run turns into execv afterwards.
    do_exit(0);
}

bool GtkPlatform::do_has_window(std::string_view label) { return m_impl->windows.contains(label); }

// Looks up the slot and returns the lookup error from the calling function on an unknown label; it
// defines `slot` and `window`, and the casts to void keep either unused name from warning.
#define RULVO_SLOT(label)                                        \
    auto found_slot = m_impl->slot(label);                       \
    if (!found_slot) return std::unexpected(found_slot.error()); \
    WindowSlot& slot = **found_slot;                             \
    GtkWindow* window = GTK_WINDOW(slot.window);                 \
    (void)slot;                                                  \
    (void)window

Result<void> GtkPlatform::do_show_window(std::string_view label) {
    RULVO_SLOT(label);
    gtk_widget_show(GTK_WIDGET(window));
    return {};
}

Result<void> GtkPlatform::do_hide_window(std::string_view label) {
    RULVO_SLOT(label);
    gtk_widget_hide(GTK_WIDGET(window));
    return {};
}

Result<void> GtkPlatform::do_focus_window(std::string_view label) {
    RULVO_SLOT(label);
    gtk_window_present(window);
    return {};
}

Result<void> GtkPlatform::do_unminimize_window(std::string_view label) {
    RULVO_SLOT(label);
    gtk_window_deiconify(window);
    return {};
}

Result<bool> GtkPlatform::do_is_window_visible(std::string_view label) {
    RULVO_SLOT(label);
    return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
}

Result<bool> GtkPlatform::do_is_full_screen(std::string_view label) {
    RULVO_SLOT(label);
    (void)window;
    // Read from the cache kept by the window-state handler, not asked of GTK.
    return slot.full_screen;
}

Result<void> GtkPlatform::do_set_full_screen(std::string_view label, FullScreen state) {
    RULVO_SLOT(label);
    if (state == FullScreen::on) {
        gtk_window_fullscreen(window);
    } else {
        gtk_window_unfullscreen(window);
    }
    return {};
}

Result<PhysicalSize> GtkPlatform::do_outer_size(std::string_view label) {
    RULVO_SLOT(label);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // Frame extents include the decorations but need a realized, visible window; otherwise
    // gtk_window_get_size gives the size without them.
    if (native != nullptr && gtk_widget_get_visible(GTK_WIDGET(window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(native, &frame);
        // Logical to physical: an 800×600 frame at scale 2 reports 1600×1200.
        return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                            static_cast<std::uint32_t>(frame.height * scale)};
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

Result<void> GtkPlatform::do_set_size(std::string_view label, LogicalSize size) {
    RULVO_SLOT(label);
    // Logical sizes are rounded to whole units, e.g. 799.5 becomes 800.
    const int width = static_cast<int>(std::lround(size.width));
    const int height = static_cast<int>(std::lround(size.height));
    // A window the user may not resize is pinned to the new size by its hints.
    if (!slot.resizable) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        gtk_window_set_geometry_hints(window, nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(window, width, height);
    return {};
}

Result<PhysicalPosition> GtkPlatform::do_outer_position(std::string_view label) {
    RULVO_SLOT(label);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    // Physical position is the logical one times the integer scale.
    return PhysicalPosition{x * scale, y * scale};
}

Result<void> GtkPlatform::do_set_position(std::string_view label, PhysicalPosition position) {
    RULVO_SLOT(label);
    // GTK ignores the move on Wayland; saying so lets the caller fall back.
    if (!windows_can_be_placed()) return fail("windows cannot be placed on Wayland");
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // Physical to logical by integer division, so 301 at scale 2 moves to 150.
    gtk_window_move(window, position.x / scale, position.y / scale);
    return {};
}

Result<double> GtkPlatform::do_scale_factor(std::string_view label) {
    RULVO_SLOT(label);
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Result<std::optional<Monitor>> GtkPlatform::do_current_monitor(std::string_view label) {
    RULVO_SLOT(label);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_display_get_default();
    // A realized window gives its own monitor; before that the primary monitor stands in, and
    // there may be none.
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(monitor)};
}

Result<std::optional<Monitor>> GtkPlatform::do_monitor_from_point(double x, double y) {
    auto monitors = do_available_monitors();
    if (!monitors) return std::unexpected(monitors.error());
    for (const Monitor& monitor : *monitors) {
        // Each monitor covers a half-open rectangle, so a point on a shared edge belongs to the
        // right or lower one: with monitors at x 0 and x 1920, each 1920 wide, x 1920 falls in the
        // second.
        if (x >= monitor.position.x && x < monitor.position.x + static_cast<double>(monitor.size.width) &&
            y >= monitor.position.y && y < monitor.position.y + static_cast<double>(monitor.size.height)) {
            return std::optional<Monitor>{monitor};
        }
    }
    return std::optional<Monitor>{};
}

Result<std::vector<Monitor>> GtkPlatform::do_available_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    // Monitor queries fail outright when no display is open.
    if (display == nullptr) return fail("no display");
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) monitors.push_back(describe(gdk_display_get_monitor(display, i)));
    return monitors;
}

Result<void> GtkPlatform::do_start_dragging(std::string_view label) {
    RULVO_SLOT(label);
    // The page asks from a mouse-down handler; the pointer is where the drag starts.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail("no pointer to drag with");
    int x = 0;
    int y = 0;
    // The pointer's position on its screen is used as the drag's starting point.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 and the current time stand in for the mouse-down event the page saw.
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkPlatform::do_prepare_panel(std::string_view label) {
    RULVO_SLOT(label);
    // The type hint only takes effect before the window is mapped; the popover is created hidden.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // The panel is kept above, hidden from the taskbar and pager, and shown on every workspace.
    gtk_window_stick(window);
    return {};
}

Result<void> GtkPlatform::do_show_panel(std::string_view label) {
    RULVO_SLOT(label);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(slot.view));
    return {};
}

Result<void> GtkPlatform::do_set_panel_level(std::string_view label, int level) {
    RULVO_SLOT(label);
    // Any positive level keeps the panel above; 0 or a negative level clears it.
    gtk_window_set_keep_above(window, level > 0);
    return {};
}

Result<void> GtkPlatform::do_set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour) {
    RULVO_SLOT(label);
    constexpr std::uint64_t all_spaces = 0x1;
    constexpr std::uint64_t ignores_cycle = 0x40;
    // The all-spaces bit can only stick the window here; its absence never unsticks it.
    if ((behaviour & all_spaces) != 0) gtk_window_stick(window);
    // The ignores-cycle bit sets both skip hints, and its absence clears them.
    gtk_window_set_skip_taskbar_hint(window, (behaviour & ignores_cycle) != 0);
    gtk_window_set_skip_pager_hint(window, (behaviour & ignores_cycle) != 0);
    return {};
}

// The style bits are accepted and ignored; the call only checks that the label exists.
Result<void> GtkPlatform::do_add_panel_style(std::string_view label, std::uint64_t) {
    RULVO_SLOT(label);
    // X11 has no non-activating windows: a shown panel takes the focus as a key window does.
    return {};
}

Result<void> GtkPlatform::do_deliver_event(std::string_view label, const std::string& message) {
    RULVO_SLOT(label);
    (void)window;
    // The message is pasted in verbatim as the argument, so it must already be a JavaScript
    // expression such as JSON text; the guard skips pages where the dispatcher is not defined.
    const std::string script = "window.__RULVO_IPC__ && window.__RULVO_IPC__.dispatch(" + message + ");";
    // No callback is given: the result and any error are dropped.
    webkit_web_view_evaluate_javascript(slot.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkPlatform::do_deliver_events(std::string_view label, const std::string& messages,
                                            std::function<void()> done) {
    RULVO_SLOT(label);
    const std::string script = "window.__RULVO_IPC__ && window.__RULVO_IPC__.dispatch(" + messages + ");";
    // The callback ends the delivery whether the page ran the script or not (no page yet, a failed script, a web
    // process that went); WebKit calls it once in every case. The task holds the view until then.
    auto* waiting = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        slot.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // The callback owns the heap copy of `done` and deletes it after calling it; the error
            // and the value are freed by g_autoptr and otherwise ignored.
            std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            (*finished)();
        },
        waiting);
    return {};
}

Result<void> GtkPlatform::force_load(std::string_view label, std::string uri) {
    return call_on_main<void>([&]() -> Result<void> {
        RULVO_SLOT(label);
        // The forced URI is recorded before the load starts, so on_decide_policy sees it when this
        // navigation asks for a decision.
        slot.forced_uri = uri;
        webkit_web_view_load_uri(slot.view, uri.c_str());
        return {};
    });
}

#undef RULVO_SLOT

}  // namespace rulvo_platform
