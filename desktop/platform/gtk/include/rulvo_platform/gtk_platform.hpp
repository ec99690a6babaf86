#pragma once
// The Linux backend: GTK 3 windows, WebKitGTK 4.1 web views, a StatusNotifierItem status item (a GtkStatusIcon
// where no StatusNotifierWatcher runs) and libnotify.
// No GTK or WebKit header comes in through here.
#include <filesystem>
#include <memory>

#include "rulvo_platform/platform.hpp"

struct _WebKitURISchemeRequest;

namespace rulvo_platform {

class GtkPlatform;

// GtkPlatform::create as a maker of the platform interface, the form start-up takes.
[[nodiscard]] Result<std::unique_ptr<Platform>> make_gtk_platform(ShellConfig config, std::vector<std::string> args);

// The program that asks for the administrator's password, by its absolute path: /usr/bin/pkexec. A test build takes
// RULVO_TEST_PKEXEC instead when it is set.
[[nodiscard]] std::filesystem::path administrator_program();

// Runs argv (an absolute program path first) with administrator rights and waits for it, collecting its output:
// through administrator_program() unless this process is root already. Blocking; no display needed.
[[nodiscard]] Result<ProcessOutcome> run_privileged_program(std::vector<std::string> argv);

// Answers one request of the page scheme from `assets`, with the policy header, as the application's pages are served.
void serve_page_request(_WebKitURISchemeRequest* request, const AssetTable& assets, std::string_view policy);

class GtkPlatform final : public Platform {
public:
    // Opens the display; call on the thread that will run the loop. `args` are the program's arguments,
    // kept for restart().
    [[nodiscard]] static Result<std::unique_ptr<GtkPlatform>> create(ShellConfig config, std::vector<std::string> args);
    ~GtkPlatform() override;

    // Whether a tray host has taken in the status item: a StatusNotifierWatcher accepted it, or an XEmbed tray
    // embedded its GtkStatusIcon.
    [[nodiscard]] bool status_item_embedded(std::string_view id);

    // Tests only: loads `uri` in the window past the navigation policy, to show what a page from
    // elsewhere could do there.
    Result<void> force_load(std::string_view label, std::string uri);

    struct Impl;  // defined by the backend's sources only

protected:
    void do_post(std::function<void()> work) override;
    Result<int> do_run(SetupHook setup) override;
    void do_exit(int code) override;
    void do_restart() override;

    bool do_has_window(std::string_view label) override;
    Result<void> do_show_window(std::string_view label) override;
    Result<void> do_hide_window(std::string_view label) override;
    Result<void> do_focus_window(std::string_view label) override;
    Result<void> do_unminimize_window(std::string_view label) override;
    Result<bool> do_is_window_visible(std::string_view label) override;
    Result<bool> do_is_full_screen(std::string_view label) override;
    Result<void> do_set_full_screen(std::string_view label, FullScreen state) override;
    Result<PhysicalSize> do_outer_size(std::string_view label) override;
    Result<void> do_set_size(std::string_view label, LogicalSize size) override;
    Result<PhysicalPosition> do_outer_position(std::string_view label) override;
    Result<void> do_set_position(std::string_view label, PhysicalPosition position) override;
    Result<double> do_scale_factor(std::string_view label) override;
    Result<std::optional<Monitor>> do_current_monitor(std::string_view label) override;
    Result<std::optional<Monitor>> do_monitor_from_point(double x, double y) override;
    Result<std::vector<Monitor>> do_available_monitors() override;
    Result<void> do_start_dragging(std::string_view label) override;
    Result<void> do_prepare_panel(std::string_view label) override;
    Result<void> do_show_panel(std::string_view label) override;
    Result<void> do_set_panel_level(std::string_view label, int level) override;
    Result<void> do_set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour) override;
    Result<void> do_add_panel_style(std::string_view label, std::uint64_t style_bits) override;
    Result<void> do_deliver_event(std::string_view label, const std::string& message) override;
    Result<void> do_deliver_events(std::string_view label, const std::string& messages,
                                   std::function<void()> done) override;

    Result<void> do_create_status_item(StatusItemSpec definition) override;
    bool do_has_status_item(std::string_view id) override;
    Result<void> do_set_status_icon(std::string_view id, Icon icon, bool is_template) override;
    Result<void> do_set_status_tooltip(std::string_view id, std::string tooltip) override;
    Result<void> do_set_status_menu(std::string_view id, Menu menu) override;

    Result<void> do_notify(std::string title, std::string body) override;
    Result<InstanceRole> do_single_instance(std::vector<std::string> args, std::string working_dir,
                                            HandoverHandler on_handover) override;
    Result<void> do_save_window_state(std::string_view label) override;
    Result<void> do_restore_window_state(std::string_view label) override;
    Result<void> do_enable_autostart() override;
    Result<void> do_disable_autostart() override;
    Result<bool> do_is_autostart_enabled() override;
    Result<void> do_write_clipboard(std::string text) override;
    void do_open_dialog(std::string_view label, DialogOptions options, DialogCallback done) override;
    void do_save_dialog(std::string_view label, DialogOptions options, DialogCallback done) override;
    Result<void> do_write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) override;
    Result<void> do_open_url(std::string_view url) override;
    Result<void> do_open_path(const std::filesystem::path& path) override;
    Result<ProcessOutcome> do_run_privileged(std::vector<std::string> argv) override;
    std::optional<std::filesystem::path> do_standard_folder(StandardFolder folder) override;

private:
    GtkPlatform(ShellConfig config, std::vector<std::string> args);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace rulvo_platform
