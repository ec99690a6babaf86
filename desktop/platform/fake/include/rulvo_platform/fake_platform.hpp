#pragma once
// The in-memory platform for tests: records every operation in order, can be told to fail any of them,
// and runs work posted to the main thread only when the test asks (run_pending).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rulvo_platform/platform.hpp"

namespace rulvo_platform {

struct FakeWindow {
    WindowDefinition definition;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool full_screen = false;
    bool panel = false;
    LogicalSize size;
    PhysicalPosition position;
    double scale_factor = 1.0;
    int level = 0;  // the panel settings
    std::uint64_t collection_behaviour = 0;
    std::uint64_t style = 0;
};

struct FakeStatusItem {
    StatusItemSpec definition;
};

struct DeliveredEvent {
    std::string label;
    std::string message;  // the script-safe JSON handed to the page
};

struct PageAnswerRecord {
    std::string label;
    std::string envelope;
};

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(ShellConfig config);

    // Every operation so far, in order, as "name argument..." lines.
    [[nodiscard]] std::vector<std::string> operations() const;
    void clear_operations();

    // Failure injection: every call of `operation` fails, or the operation recorded at `index` (0-based, counted
    // from the last clear_operations) fails.
    void fail_operation(std::string operation);
    void fail_at(std::size_t index);

    // Runs the work posted to the main thread so far (and any it posts in turn); answers how many ran.
    std::size_t run_pending();
    [[nodiscard]] std::size_t pending() const;
    // Waits until work is posted to the main thread (or some already waits); false when `timeout` passed first.
    bool wait_for_posted(std::chrono::milliseconds timeout);
    // Serves the main thread as the real loop would until `done` holds; false when `limit` passed first.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // run() does not block: it creates the windows, calls the setup hook, delivers ready and answers 0.
    // exit() then ends the "loop": the exit event is delivered and exit_code() holds the code.
    [[nodiscard]] std::optional<int> exit_code() const { return m_exit_code; }
    [[nodiscard]] bool restart_requested() const { return m_restart; }

    // Simulated page: a message from the page of `label`, and the answers the pages have received.
    void page_sends(const std::string& label, Origin origin, std::string_view message_json);
    void page_reloads(const std::string& label) { page_reloaded(label); }
    // Simulated navigation of a window's web view; answers whether the view may make it.
    NavigationDecision page_navigates(const std::string& label, const NavigationRequest& request) {
        return navigation_requested(label, request);
    }
    [[nodiscard]] const std::vector<PageAnswerRecord>& page_answers() const { return m_page_answers; }
    [[nodiscard]] const std::vector<DeliveredEvent>& delivered_events() const { return m_delivered; }

    // Simulated user and system.
    CloseResponse user_closes(const std::string& label);
    void window_changes(const WindowEvent& event);
    void user_clicks_status_item(const std::string& id, const TrayEvent& event) { tray_event(id, event); }
    void user_chooses_menu_item(const std::string& item_id, const std::string& menu_id) {
        menu_event(item_id, menu_id);
    }
    void system_reopens() { run_event(RunEvent::reopen); }
    void answer_next_dialog(std::vector<std::filesystem::path> paths) { m_dialog_answers.push_back(std::move(paths)); }
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    // The window's scale factor; its outer size in physical pixels follows it.
    void set_scale_factor(const std::string& label, double factor);
    void set_privileged_outcome(ProcessOutcome outcome) { m_privileged_outcome = std::move(outcome); }
    void set_standard_folder(StandardFolder folder, std::optional<std::filesystem::path> path);
    void set_other_instance_running(bool running) { m_other_instance = running; }
    void hand_over(std::vector<std::string> args, std::string working_dir);

    // State to assert on.
    [[nodiscard]] const FakeWindow* window(std::string_view label) const;
    [[nodiscard]] const FakeStatusItem* status_item(std::string_view id) const;
    [[nodiscard]] const std::string& clipboard() const { return m_clipboard; }
    [[nodiscard]] bool autostart() const { return m_autostart; }
    [[nodiscard]] const std::map<std::filesystem::path, std::vector<std::uint8_t>>& written_files() const {
        return m_files;
    }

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
    // Records the operation and answers the injected failure, if any.
    Result<void> step(std::string line);
    Result<FakeWindow*> window_step(std::string_view name, std::string_view label, std::string extra = {});
    void answer_dialog(std::string_view name, std::string_view label, const DialogOptions& options,
                       DialogCallback done);

    mutable std::mutex m_mutex;  // guards the record, the failure plan and the posted work
    std::condition_variable m_posted_signal;
    std::vector<std::string> m_operations;
    std::set<std::string> m_failing_operations;
    std::set<std::size_t> m_failing_indices;
    std::deque<std::function<void()>> m_posted;

    std::map<std::string, FakeWindow, std::less<>> m_windows;
    std::map<std::string, FakeStatusItem, std::less<>> m_status_items;
    std::vector<DeliveredEvent> m_delivered;
    std::vector<PageAnswerRecord> m_page_answers;
    std::deque<std::vector<std::filesystem::path>> m_dialog_answers;
    std::vector<Monitor> m_monitors;
    std::optional<ProcessOutcome> m_privileged_outcome;
    std::map<StandardFolder, std::optional<std::filesystem::path>> m_folders;
    std::map<std::filesystem::path, std::vector<std::uint8_t>> m_files;
    HandoverHandler m_handover;
    std::string m_clipboard;
    std::optional<int> m_exit_code;
    bool m_restart = false;
    bool m_autostart = false;
    bool m_other_instance = false;
};

}  // namespace rulvo_platform
