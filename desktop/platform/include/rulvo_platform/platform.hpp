#pragma once
// Everything the application needs of the desktop it runs on. Application logic talks to this class
// only; the GTK backend and the in-memory fake implement the protected `do_` steps. Each public call
// hands itself to the main thread (inline when already there), then runs the backend's step.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rulvo_platform/bridge.hpp"
#include "rulvo_platform/grants.hpp"
#include "rulvo_platform/menu.hpp"
#include "rulvo_platform/navigation.hpp"
#include "rulvo_platform/shell_config.hpp"
#include "rulvo_platform/status_item.hpp"
#include "rulvo_platform/types.hpp"
#include "rulvo_platform/window.hpp"

namespace rulvo_platform {

// page_replaced: the window's web view committed a new page (a load or a reload), or the window went; what the
// earlier page started on the native side has no page left to end it.
enum class WindowEventKind { close_requested, focused, focus_lost, full_screen_changed, page_replaced };

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::focused;
    bool full_screen = false;  // the new state, for full_screen_changed
};

enum class CloseResponse { allow, prevent };
enum class RunEvent { ready, exit, reopen };
enum class InstanceRole { primary, handed_over };
enum class FullScreen { off, on };

using SetupHook = std::function<Result<void>()>;
using RunEventHandler = std::function<void(RunEvent)>;
using WindowEventHandler = std::function<CloseResponse(const WindowEvent&)>;
using TrayEventHandler = std::function<void(const std::string& item_id, const TrayEvent&)>;
using MenuHandler = std::function<void(const std::string& item_id, const std::string& menu_id)>;
using HandoverHandler = std::function<void(std::vector<std::string> args, std::string working_dir)>;
using DialogCallback = std::function<void(Result<std::vector<std::filesystem::path>>)>;
// Resolves or rejects the page's promise with the envelope {"ok":true,"value":...} or {"ok":false,"error":...}.
using PageAnswer = std::function<void(std::string envelope_json)>;

class Platform {
public:
    explicit Platform(ShellConfig config);
    virtual ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    [[nodiscard]] const ShellConfig& config() const { return m_config; }

    // Handlers; set them before run().
    void set_command_handler(CommandHandler handler);
    void set_run_event_handler(RunEventHandler handler);
    void set_window_event_handler(WindowEventHandler handler);
    void set_tray_event_handler(TrayEventHandler handler);
    void set_menu_handler(MenuHandler handler);

    // The event loop. Creates the configured windows, calls `setup`, delivers ready, and runs until
    // exit(); answers the exit code, or the failure of a window or of `setup`. Main thread only.
    [[nodiscard]] Result<int> run(SetupHook setup);
    void exit(int code);
    void restart();  // exit, then start the program again with the same arguments

    // Main-thread hand-off: inline when already on the main thread.
    [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }
    void post_to_main(std::function<void()> work);
    // Queues `work` for the main loop even from the main thread: it runs after the event being handled.
    void queue_on_main(std::function<void()> work);
    // Runs `work` on the main thread and waits for it.
    template <class T>
    Result<T> call_on_main(std::function<Result<T>()> work);

    // Windows, by label.
    [[nodiscard]] bool has_window(std::string_view label);
    Result<void> show_window(std::string_view label);
    Result<void> hide_window(std::string_view label);
    Result<void> focus_window(std::string_view label);
    Result<void> unminimize_window(std::string_view label);
    Result<bool> is_window_visible(std::string_view label);
    Result<bool> is_full_screen(std::string_view label);
    Result<void> set_full_screen(std::string_view label, FullScreen state);
    Result<PhysicalSize> outer_size(std::string_view label);
    Result<void> set_size(std::string_view label, LogicalSize size);
    Result<PhysicalPosition> outer_position(std::string_view label);
    Result<void> set_position(std::string_view label, PhysicalPosition position);
    Result<double> scale_factor(std::string_view label);
    Result<std::optional<Monitor>> current_monitor(std::string_view label);
    Result<std::optional<Monitor>> monitor_from_point(double x, double y);
    Result<std::vector<Monitor>> available_monitors();
    Result<void> start_dragging(std::string_view label);

    // The popover panel: an undecorated, always-on-top, skip-taskbar utility window on every workspace.
    Result<void> prepare_panel(std::string_view label);
    Result<void> show_panel(std::string_view label);  // shown and given the keyboard focus
    // The macOS panel's settings: its window level, its collection behaviour bits and style bits added to its mask.
    // GTK keeps a positive level above other windows, maps "all spaces" to sticky and "ignores cycle" to skipping
    // the task bar and pager, and has no activation to prevent.
    Result<void> set_panel_level(std::string_view label, int level);
    Result<void> set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour);
    Result<void> add_panel_style(std::string_view label, std::uint64_t style_bits);

    // Events to pages that listen for them: all windows, or one.
    Result<void> emit(std::string_view event, std::string_view payload_json);
    Result<void> emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
    // Several events of one name to all windows, in order: each window that listens runs them in one delivery, and
    // its page's listeners still see them one by one. `delivered` runs once on the main thread when every window has
    // run its delivery (at once when none listens), so a caller can hold back the next batch until the pages have
    // taken this one.
    Result<void> emit_batch(std::string_view event, std::span<const std::string> payloads_json,
                            std::function<void()> delivered);

    // The status item.
    Result<void> create_status_item(StatusItemSpec definition);
    [[nodiscard]] bool has_status_item(std::string_view id);
    Result<void> set_status_icon(std::string_view id, Icon icon, bool is_template);
    Result<void> set_status_tooltip(std::string_view id, std::string tooltip);
    Result<void> set_status_menu(std::string_view id, Menu menu);

    // Desktop services.
    Result<void> notify(std::string title, std::string body);
    // Hands this launch over to a running instance, or becomes the one that others hand over to.
    Result<InstanceRole> single_instance(std::vector<std::string> args, std::string working_dir,
                                         HandoverHandler on_handover);
    Result<void> save_window_state(std::string_view label);
    Result<void> restore_window_state(std::string_view label);
    Result<void> enable_autostart();
    Result<void> disable_autostart();
    Result<bool> is_autostart_enabled();
    Result<void> write_clipboard(std::string text);
    // Dialogs answer on the main thread: the chosen paths, empty when cancelled.
    void open_dialog(std::string_view label, DialogOptions options, DialogCallback done);
    void save_dialog(std::string_view label, DialogOptions options, DialogCallback done);
    Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    Result<void> open_url(std::string_view url);
    Result<void> open_path(const std::filesystem::path& path);
    Result<ProcessOutcome> run_privileged(std::vector<std::string> argv);
    [[nodiscard]] std::optional<std::filesystem::path> standard_folder(StandardFolder folder);

protected:
    // Backends call these on the main thread.
    // `origin` is that of the page the message came from; a page off the application's origin is refused every call.
    void page_message(const std::string& label, Origin origin, std::string_view message_json, PageAnswer answer);
    // Decides a navigation of a window's web view: only the application's own pages load, never a new
    // window; a clicked link that leaves the application opens in the system's default handler instead.
    NavigationDecision navigation_requested(const std::string& label, const NavigationRequest& request);
    void page_reloaded(const std::string& label);
    CloseResponse window_event(const WindowEvent& event);
    void run_event(RunEvent event);
    void tray_event(const std::string& item_id, const TrayEvent& event);
    void menu_event(const std::string& item_id, const std::string& menu_id);

    virtual void do_post(std::function<void()> work) = 0;
    virtual Result<int> do_run(SetupHook setup) = 0;
    virtual void do_exit(int code) = 0;
    virtual void do_restart() = 0;

    virtual bool do_has_window(std::string_view label) = 0;
    virtual Result<void> do_show_window(std::string_view label) = 0;
    virtual Result<void> do_hide_window(std::string_view label) = 0;
    virtual Result<void> do_focus_window(std::string_view label) = 0;
    virtual Result<void> do_unminimize_window(std::string_view label) = 0;
    virtual Result<bool> do_is_window_visible(std::string_view label) = 0;
    virtual Result<bool> do_is_full_screen(std::string_view label) = 0;
    virtual Result<void> do_set_full_screen(std::string_view label, FullScreen state) = 0;
    virtual Result<PhysicalSize> do_outer_size(std::string_view label) = 0;
    virtual Result<void> do_set_size(std::string_view label, LogicalSize size) = 0;
    virtual Result<PhysicalPosition> do_outer_position(std::string_view label) = 0;
    virtual Result<void> do_set_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<double> do_scale_factor(std::string_view label) = 0;
    virtual Result<std::optional<Monitor>> do_current_monitor(std::string_view label) = 0;
    virtual Result<std::optional<Monitor>> do_monitor_from_point(double x, double y) = 0;
    virtual Result<std::vector<Monitor>> do_available_monitors() = 0;
    virtual Result<void> do_start_dragging(std::string_view label) = 0;
    virtual Result<void> do_prepare_panel(std::string_view label) = 0;
    virtual Result<void> do_show_panel(std::string_view label) = 0;
    virtual Result<void> do_set_panel_level(std::string_view label, int level) = 0;
    virtual Result<void> do_set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour) = 0;
    virtual Result<void> do_add_panel_style(std::string_view label, std::uint64_t style_bits) = 0;
    // Runs `window.__RULVO_IPC__.dispatch(message)` in the window's page; `message` is script-safe JSON.
    virtual Result<void> do_deliver_event(std::string_view label, const std::string& message) = 0;
    // The same with `messages`, a script-safe JSON array of messages, in one evaluation; on success `done` runs on the
    // main thread once the page has run it (or could not), on failure it is not called.
    virtual Result<void> do_deliver_events(std::string_view label, const std::string& messages,
                                           std::function<void()> done) = 0;

    virtual Result<void> do_create_status_item(StatusItemSpec definition) = 0;
    virtual bool do_has_status_item(std::string_view id) = 0;
    virtual Result<void> do_set_status_icon(std::string_view id, Icon icon, bool is_template) = 0;
    virtual Result<void> do_set_status_tooltip(std::string_view id, std::string tooltip) = 0;
    virtual Result<void> do_set_status_menu(std::string_view id, Menu menu) = 0;

    virtual Result<void> do_notify(std::string title, std::string body) = 0;
    virtual Result<InstanceRole> do_single_instance(std::vector<std::string> args, std::string working_dir,
                                                    HandoverHandler on_handover) = 0;
    virtual Result<void> do_save_window_state(std::string_view label) = 0;
    virtual Result<void> do_restore_window_state(std::string_view label) = 0;
    virtual Result<void> do_enable_autostart() = 0;
    virtual Result<void> do_disable_autostart() = 0;
    virtual Result<bool> do_is_autostart_enabled() = 0;
    virtual Result<void> do_write_clipboard(std::string text) = 0;
    virtual void do_open_dialog(std::string_view label, DialogOptions options, DialogCallback done) = 0;
    virtual void do_save_dialog(std::string_view label, DialogOptions options, DialogCallback done) = 0;
    virtual Result<void> do_write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) = 0;
    virtual Result<void> do_open_url(std::string_view url) = 0;
    virtual Result<void> do_open_path(const std::filesystem::path& path) = 0;
    virtual Result<ProcessOutcome> do_run_privileged(std::vector<std::string> argv) = 0;
    virtual std::optional<std::filesystem::path> do_standard_folder(StandardFolder folder) = 0;

private:
    struct Bridge;
    template <class F>
    auto hop(F&& step) -> decltype(step());

    ShellConfig m_config;
    std::thread::id m_main_thread;
    CommandHandler m_command_handler;
    RunEventHandler m_run_event_handler;
    WindowEventHandler m_window_event_handler;
    TrayEventHandler m_tray_event_handler;
    MenuHandler m_menu_handler;
    std::unique_ptr<Bridge> m_bridge;
};

template <class T>
Result<T> Platform::call_on_main(std::function<Result<T>()> work) {
    if (on_main_thread()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    // Only the posted work holds the promise, so dropping the work breaks it.
    do_post([promise = std::move(promise), work = std::move(work)] { promise->set_value(work()); });
    // A loop that has ended drops its queued work, which breaks the promise.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail("the main loop has ended");
    }
}

}  // namespace rulvo_platform
