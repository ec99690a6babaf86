#pragma once
// The GTK backend's private state, shared by its source files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "glib_ptr.hpp"
#include "rulvo_platform/gtk_platform.hpp"
#include "status_notifier.hpp"

namespace rulvo_platform {

struct WindowSlot {
    GtkPlatform::Impl* impl = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // owned by GTK; destroyed by the backend
    WebKitWebView* view = nullptr;
    glib::Object<WebKitUserContentManager> content;
    Origin origin = Origin::remote;  // that of the page the view has committed to
    std::string forced_uri;          // the one load that force_load lets past the navigation policy
    bool full_screen = false;
    bool resizable = true;
};

// One status item: a StatusNotifierItem where a watcher runs, else a GtkStatusIcon for XEmbed trays.
struct StatusSlot {
    GtkPlatform::Impl* impl = nullptr;
    std::string id;
    std::unique_ptr<StatusNotifierItem> notifier;
    glib::Object<GtkStatusIcon> icon;
    GtkWidget* menu = nullptr;  // a floating reference sunk by us; destroyed with the slot
    bool menu_on_left_click = false;
};

struct GtkPlatform::Impl {
    GtkPlatform* owner = nullptr;
    std::vector<std::string> args;
    // The executable's path at start: a restart runs what is there now, a freshly installed version included.
    std::string executable;
    glib::Object<WebKitWebContext> context;
    // Test builds started by WebKit's WebDriver service: the pages can be driven from outside.
    bool automation = false;
    std::map<std::string, std::unique_ptr<WindowSlot>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<StatusSlot>, std::less<>> status_items;
    glib::Object<GSocketService> instance_service;
    // The single-instance socket this process bound, known by its file's identity: another instance may have put its
    // own at the same path since, and that one stays.
    std::filesystem::path instance_socket;
    dev_t instance_device = 0;
    ino_t instance_inode = 0;
    HandoverHandler on_handover;
    bool notifications_ready = false;

    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    guint drain_source = 0;  // the idle source that drains the queue, while one is scheduled
    bool ended = false;

    // Drops the work still queued; callers waiting for it get a failure.
    void end_queue();
    // Stops taking launches and removes the single-instance socket if it is still the one this process bound.
    void release_instance_socket();

    int exit_code = 0;
    bool restart = false;
    bool running = false;

    // Helpers used by both source files.
    Result<WindowSlot*> slot(std::string_view label);
    CloseResponse owner_window_event(const WindowEvent& event) { return owner->window_event(event); }
    void owner_page_reloaded(const std::string& label) { owner->page_reloaded(label); }
    void owner_tray_event(const std::string& id, const TrayEvent& event) { owner->tray_event(id, event); }
    void owner_menu_event(const std::string& item, const std::string& menu) { owner->menu_event(item, menu); }
    void deliver(const std::string& label, Origin origin, std::string_view message, PageAnswer answer) {
        owner->page_message(label, origin, message, std::move(answer));
    }
    NavigationDecision owner_navigation(const std::string& label, const NavigationRequest& request) {
        return owner->navigation_requested(label, request);
    }
};

Result<void> glib_failure(GError* error, std::string_view what);

// Lets a WebDriver session drive the pages when a test build was started with "--automation".
void allow_automation(GtkPlatform::Impl& impl);

}  // namespace rulvo_platform
