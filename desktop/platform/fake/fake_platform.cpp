/*
 * Stands in for the real windowing platform in tests. Most do_ operations first record one text
 * line through step, where a test can make them fail by first word or by position in the log, and
 * then change in-memory windows, status items, monitors, clipboard, files or autostart state. Work
 * posted from any thread waits in a queue under m_mutex and runs only when a test calls
 * run_pending or run_until; do_exit drops whatever is still queued. Tests drive events with
 * page_sends, user_closes, window_changes and hand_over, and read the results through operations,
 * window and status_item.
 */
#include "rulvo_platform/fake_platform.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>

namespace rulvo_platform {

FakePlatform::FakePlatform(ShellConfig config) : Platform(std::move(config)) {}

// Returns a copy taken under the lock, so a test can inspect the log while another thread keeps
// recording.
std::vector<std::string> FakePlatform::operations() const {
    std::scoped_lock lock(m_mutex);
    return m_operations;
}

// Later indices count from the new, shorter log: after clearing, fail_at(0) matches the next
// recorded line.
void FakePlatform::clear_operations() {
    std::scoped_lock lock(m_mutex);
    m_operations.clear();
}

// The name is matched against the first word of each logged line, such as "show_window" in
// "show_window main".
void FakePlatform::fail_operation(std::string operation) {
    std::scoped_lock lock(m_mutex);
    m_failing_operations.insert(std::move(operation));
}

// The index is zero-based and is never removed once it fires, so clearing the log lets the same
// position fail again.
void FakePlatform::fail_at(std::size_t index) {
    std::scoped_lock lock(m_mutex);
    m_failing_indices.insert(index);
}

// The line is logged even when it fails, so the log shows every attempted call. The name is the
// text before the first space: "set_size main 800x600" gives "set_size". A line with no space is
// matched as a whole, because substr up to npos keeps it all.
Result<void> FakePlatform::step(std::string line) {
    std::scoped_lock lock(m_mutex);
    const std::string name = line.substr(0, line.find(' '));
    const std::size_t index = m_operations.size();
    m_operations.push_back(line);
    if (m_failing_operations.contains(name) || m_failing_indices.contains(index)) {
        return fail("injected failure of " + line);
    }
    return {};
}

// Logs first and looks the window up afterwards. An injected failure therefore returns before any
// state is touched, and an unknown label is still logged before it fails.
Result<FakeWindow*> FakePlatform::window_step(std::string_view name, std::string_view label, std::string extra) {
    std::string line = fmt::format("{} {}", name, label);
    if (!extra.empty()) line += " " + extra;
    if (auto ok = step(std::move(line)); !ok) return std::unexpected(ok.error());
    const auto found = m_windows.find(label);
    if (found == m_windows.end()) return fail(fmt::format("no window labelled {}", label));
    return &found->second;
}

// Takes one item at a time under the lock and runs it with the lock released, so the work can post
// more. Anything posted that way runs in the same call. The call returns the number of items run
// once the queue is empty.
std::size_t FakePlatform::run_pending() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::scoped_lock lock(m_mutex);
            if (m_posted.empty()) return count;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work();
        ++count;
    }
}

std::size_t FakePlatform::pending() const {
    std::scoped_lock lock(m_mutex);
    return m_posted.size();
}

// Notifies after the lock is released, so a woken waiter does not block on the mutex again.
void FakePlatform::do_post(std::function<void()> work) {
    {
        std::scoped_lock lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    m_posted_signal.notify_all();
}

// Returns at once if work is already queued. Otherwise it returns false when the timeout passes
// with the queue still empty.
bool FakePlatform::wait_for_posted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_posted_signal.wait_for(lock, timeout, [this] { return !m_posted.empty(); });
}

// Checks done before each round, then drains the queue, waits up to 5 ms for work posted by other
// threads, and drains again. With a limit of 100 ms, it returns false on the first check after the
// 100 ms have passed while done is still false.
bool FakePlatform::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        run_pending();
        wait_for_posted(std::chrono::milliseconds(5));
        run_pending();
    }
    return true;
}

// Not logged and cannot fail; an unknown label is ignored.
void FakePlatform::set_scale_factor(const std::string& label, double factor) {
    if (const auto found = m_windows.find(label); found != m_windows.end()) found->second.scale_factor = factor;
}

// Only definitions marked create become windows, each logged as "create_window LABEL". A failed
// step stops the loop before later windows are made, before setup runs and before the ready event.
Result<int> FakePlatform::do_run(SetupHook setup) {
    for (const WindowDefinition& definition : config().windows) {
        if (!definition.create) continue;
        if (auto ok = step("create_window " + definition.label); !ok) return std::unexpected(ok.error());
        // A window starts focused only when it is both visible and asked for focus.
        FakeWindow window{definition,
                          definition.visible,
                          definition.visible && definition.focus,
                          false,
                          definition.fullscreen,
                          false,
                          definition.size,
                          {}};
        // The window state here is the starting point for every later window_step lookup by label.
        m_windows.insert_or_assign(definition.label, std::move(window));
    }
    if (setup) {
        if (auto ok = setup(); !ok) return std::unexpected(ok.error());
    }
    run_event(RunEvent::ready);
    return 0;
}

// Only the first exit counts; later calls return before anything is logged. The exit event runs
// before m_exit_code is set. dropped is declared before the lock, so the discarded work is
// destroyed after the mutex is released.
void FakePlatform::do_exit(int code) {
    if (m_exit_code) return;
    (void)step(fmt::format("exit {}", code));
    run_event(RunEvent::exit);
    m_exit_code = code;
    // The loop is over: work still queued is dropped, as the real loop does.
    std::deque<std::function<void()>> dropped;
    std::scoped_lock lock(m_mutex);
    dropped.swap(m_posted);
}

// Logs "restart" and then "exit 0" as two separate entries; either one can be made to fail.
void FakePlatform::do_restart() {
    (void)step("restart");
    m_restart = true;
    do_exit(0);
}

bool FakePlatform::do_has_window(std::string_view label) { return m_windows.contains(label); }

Result<void> FakePlatform::do_show_window(std::string_view label) {
    auto window = window_step("show_window", label);
    if (!window) return std::unexpected(window.error());
    (*window)->visible = true;
    return {};
}

// Hiding also clears focus, so a hidden window never reports focus.
Result<void> FakePlatform::do_hide_window(std::string_view label) {
    auto window = window_step("hide_window", label);
    if (!window) return std::unexpected(window.error());
    (*window)->visible = false;
    (*window)->focused = false;
    return {};
}

Result<void> FakePlatform::do_focus_window(std::string_view label) {
    auto window = window_step("focus_window", label);
    if (!window) return std::unexpected(window.error());
    // Focus is exclusive: every other window loses it first.
    for (auto& [other_label, other] : m_windows) other.focused = false;
    (*window)->focused = true;
    return {};
}

Result<void> FakePlatform::do_unminimize_window(std::string_view label) {
    auto window = window_step("unminimize_window", label);
    if (!window) return std::unexpected(window.error());
    (*window)->minimized = false;
    return {};
}

Result<bool> FakePlatform::do_is_window_visible(std::string_view label) {
    auto window = window_step("is_window_visible", label);
    if (!window) return std::unexpected(window.error());
    return (*window)->visible;
}

Result<bool> FakePlatform::do_is_full_screen(std::string_view label) {
    auto window = window_step("is_full_screen", label);
    if (!window) return std::unexpected(window.error());
    return (*window)->full_screen;
}

// The state is left unchanged. A test calls window_changes with full_screen_changed to apply it.
Result<void> FakePlatform::do_set_full_screen(std::string_view label, FullScreen state) {
    auto window = window_step("set_full_screen", label, state == FullScreen::on ? "on" : "off");
    if (!window) return std::unexpected(window.error());
    // The change notice comes later, as it does from a real window manager: see window_changes().
    return {};
}

Result<PhysicalSize> FakePlatform::do_outer_size(std::string_view label) {
    auto window = window_step("outer_size", label);
    if (!window) return std::unexpected(window.error());
    const double scale = (*window)->scale_factor;
    return PhysicalSize{static_cast<std::uint32_t>(std::lround((*window)->size.width * scale)),
                        static_cast<std::uint32_t>(std::lround((*window)->size.height * scale))};
}

Result<void> FakePlatform::do_set_size(std::string_view label, LogicalSize size) {
    auto window = window_step("set_size", label, fmt::format("{}x{}", size.width, size.height));
    if (!window) return std::unexpected(window.error());
    (*window)->size = size;
    return {};
}

Result<PhysicalPosition> FakePlatform::do_outer_position(std::string_view label) {
    auto window = window_step("outer_position", label);
    if (!window) return std::unexpected(window.error());
    return (*window)->position;
}

Result<void> FakePlatform::do_set_position(std::string_view label, PhysicalPosition position) {
    auto window = window_step("set_position", label, fmt::format("{},{}", position.x, position.y));
    if (!window) return std::unexpected(window.error());
    (*window)->position = position;
    return {};
}

Result<double> FakePlatform::do_scale_factor(std::string_view label) {
    auto window = window_step("scale_factor", label);
    if (!window) return std::unexpected(window.error());
    return (*window)->scale_factor;
}

// Uses the window's top-left corner. This logs two lines, current_monitor and then
// monitor_from_point, and either one can be made to fail.
Result<std::optional<Monitor>> FakePlatform::do_current_monitor(std::string_view label) {
    auto window = window_step("current_monitor", label);
    if (!window) return std::unexpected(window.error());
    return do_monitor_from_point((*window)->position.x, (*window)->position.y);
}

// The bounds are half-open. For a monitor at 0,0 sized 1920x1080, the point 1920,0 falls outside
// it. The first monitor in list order that matches wins. No match gives an empty optional, not an
// error.
Result<std::optional<Monitor>> FakePlatform::do_monitor_from_point(double x, double y) {
    if (auto ok = step(fmt::format("monitor_from_point {},{}", x, y)); !ok) return std::unexpected(ok.error());
    for (const Monitor& monitor : m_monitors) {
        const double left = monitor.position.x;
        const double top = monitor.position.y;
        if (x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height) return monitor;
    }
    return std::optional<Monitor>{};
}

Result<std::vector<Monitor>> FakePlatform::do_available_monitors() {
    if (auto ok = step("available_monitors"); !ok) return std::unexpected(ok.error());
    return m_monitors;
}

Result<void> FakePlatform::do_start_dragging(std::string_view label) {
    auto window = window_step("start_dragging", label);
    if (!window) return std::unexpected(window.error());
    return {};
}

Result<void> FakePlatform::do_prepare_panel(std::string_view label) {
    auto window = window_step("prepare_panel", label);
    if (!window) return std::unexpected(window.error());
    (*window)->panel = true;
    return {};
}

// Needs a prior prepare_panel on the same window; otherwise it fails after the line is logged.
Result<void> FakePlatform::do_show_panel(std::string_view label) {
    auto window = window_step("show_panel", label);
    if (!window) return std::unexpected(window.error());
    if (!(*window)->panel) return fail(fmt::format("window {} is not a panel", label));
    (*window)->visible = true;
    (*window)->focused = true;
    return {};
}

Result<void> FakePlatform::do_set_panel_level(std::string_view label, int level) {
    auto window = window_step("set_panel_level", label, std::to_string(level));
    if (!window) return std::unexpected(window.error());
    (*window)->level = level;
    return {};
}

Result<void> FakePlatform::do_set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour) {
    auto window = window_step("set_panel_collection_behaviour", label, fmt::format("{:#x}", behaviour));
    if (!window) return std::unexpected(window.error());
    (*window)->collection_behaviour = behaviour;
    return {};
}

// Bits accumulate with OR and are never cleared here. They are logged in decimal, while the
// collection behaviour is logged in hex.
Result<void> FakePlatform::do_add_panel_style(std::string_view label, std::uint64_t style_bits) {
    auto window = window_step("add_panel_style", label, std::to_string(style_bits));
    if (!window) return std::unexpected(window.error());
    (*window)->style |= style_bits;
    return {};
}

// Keeps each label and message pair so tests can check what the page was sent.
Result<void> FakePlatform::do_deliver_event(std::string_view label, const std::string& message) {
    if (auto ok = step(fmt::format("deliver_event {} {}", label, message)); !ok) return ok;
    m_delivered.push_back({std::string(label), message});
    return {};
}

// messages must hold a JSON array. Each element is stored re-serialised as its own delivered
// message, and done runs before the call returns.
Result<void> FakePlatform::do_deliver_events(std::string_view label, const std::string& messages,
                                             std::function<void()> done) {
    if (auto ok = step(fmt::format("deliver_events {} {}", label, messages)); !ok) return ok;
    const boost::json::value batch = boost::json::parse(messages);
    for (const auto& message : batch.as_array())
        m_delivered.push_back({std::string(label), boost::json::serialize(message)});
    // The page has run it by the time the call returns.
    done();
    return {};
}

// A duplicate id fails after being logged and leaves the existing item unchanged.
Result<void> FakePlatform::do_create_status_item(StatusItemSpec definition) {
    if (auto ok = step("create_status_item " + definition.id); !ok) return ok;
    if (m_status_items.contains(definition.id)) return fail("a status item " + definition.id + " exists already");
    std::string id = definition.id;
    m_status_items.insert_or_assign(std::move(id), FakeStatusItem{std::move(definition)});
    return {};
}

bool FakePlatform::do_has_status_item(std::string_view id) { return m_status_items.contains(id); }

// Only the icon's size and template flag go into the log, not its pixels.
Result<void> FakePlatform::do_set_status_icon(std::string_view id, Icon icon, bool is_template) {
    if (auto ok = step(
            fmt::format("set_status_icon {} {}x{}{}", id, icon.width, icon.height, is_template ? " template" : ""));
        !ok) {
        return ok;
    }
    const auto found = m_status_items.find(id);
    if (found == m_status_items.end()) return fail(fmt::format("no status item {}", id));
    found->second.definition.icon = std::move(icon);
    found->second.definition.icon_is_template = is_template;
    return {};
}

Result<void> FakePlatform::do_set_status_tooltip(std::string_view id, std::string tooltip) {
    if (auto ok = step(fmt::format("set_status_tooltip {} {}", id, tooltip)); !ok) return ok;
    const auto found = m_status_items.find(id);
    if (found == m_status_items.end()) return fail(fmt::format("no status item {}", id));
    found->second.definition.tooltip = std::move(tooltip);
    return {};
}

Result<void> FakePlatform::do_set_status_menu(std::string_view id, Menu menu) {
    if (auto ok = step(fmt::format("set_status_menu {}", id)); !ok) return ok;
    const auto found = m_status_items.find(id);
    if (found == m_status_items.end()) return fail(fmt::format("no status item {}", id));
    found->second.definition.menu = std::move(menu);
    return {};
}

Result<void> FakePlatform::do_notify(std::string title, std::string body) {
    return step(fmt::format("notify {} | {}", title, body));
}

// When m_other_instance is set, the call reports handed_over and keeps no handler. Only a primary
// call stores on_handover.
Result<InstanceRole> FakePlatform::do_single_instance(std::vector<std::string> args, std::string working_dir,
                                                      HandoverHandler on_handover) {
    if (auto ok = step(fmt::format("single_instance {} | {}", fmt::join(args, " "), working_dir)); !ok) {
        return std::unexpected(ok.error());
    }
    if (m_other_instance) return InstanceRole::handed_over;
    m_handover = std::move(on_handover);
    return InstanceRole::primary;
}

// Does nothing unless an earlier single_instance call returned primary and stored a handler.
void FakePlatform::hand_over(std::vector<std::string> args, std::string working_dir) {
    if (m_handover) m_handover(std::move(args), std::move(working_dir));
}

Result<void> FakePlatform::do_save_window_state(std::string_view label) {
    auto window = window_step("save_window_state", label);
    if (!window) return std::unexpected(window.error());
    return {};
}

Result<void> FakePlatform::do_restore_window_state(std::string_view label) {
    auto window = window_step("restore_window_state", label);
    if (!window) return std::unexpected(window.error());
    return {};
}

Result<void> FakePlatform::do_enable_autostart() {
    if (auto ok = step("enable_autostart"); !ok) return ok;
    m_autostart = true;
    return {};
}

Result<void> FakePlatform::do_disable_autostart() {
    if (auto ok = step("disable_autostart"); !ok) return ok;
    m_autostart = false;
    return {};
}

Result<bool> FakePlatform::do_is_autostart_enabled() {
    if (auto ok = step("is_autostart_enabled"); !ok) return std::unexpected(ok.error());
    return m_autostart;
}

Result<void> FakePlatform::do_write_clipboard(std::string text) {
    if (auto ok = step("write_clipboard " + text); !ok) return ok;
    m_clipboard = std::move(text);
    return {};
}

// Queued answers are used first in, first out. With none queued, an empty path list stands for a
// cancelled dialog. A failed step reaches the caller through the callback, not through a return
// value.
void FakePlatform::answer_dialog(std::string_view name, std::string_view label, const DialogOptions& options,
                                 DialogCallback done) {
    if (auto ok = step(fmt::format("{} {} {}", name, label, options.title)); !ok) {
        return done(std::unexpected(ok.error()));
    }
    std::vector<std::filesystem::path> chosen;  // none queued: the user cancels
    if (!m_dialog_answers.empty()) {
        chosen = std::move(m_dialog_answers.front());
        m_dialog_answers.pop_front();
    }
    done(std::move(chosen));
}

void FakePlatform::do_open_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    answer_dialog("open_dialog", label, options, std::move(done));
}

void FakePlatform::do_save_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    answer_dialog("save_dialog", label, options, std::move(done));
}

// Stores a copy of the bytes under the path, replacing any earlier content; only the size is
// logged.
Result<void> FakePlatform::do_write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (auto ok = step(fmt::format("write_file {} {}", path.string(), bytes.size())); !ok) return ok;
    m_files[path].assign(bytes.begin(), bytes.end());
    return {};
}

Result<void> FakePlatform::do_open_url(std::string_view url) { return step(fmt::format("open_url {}", url)); }

Result<void> FakePlatform::do_open_path(const std::filesystem::path& path) {
    return step("open_path " + path.string());
}

// Returns a default ProcessOutcome until a test has set one.
Result<ProcessOutcome> FakePlatform::do_run_privileged(std::vector<std::string> argv) {
    if (auto ok = step(fmt::format("run_privileged {}", fmt::join(argv, " "))); !ok) return std::unexpected(ok.error());
    std::scoped_lock lock(m_mutex);
    return m_privileged_outcome.value_or(ProcessOutcome{});
}

void FakePlatform::set_standard_folder(StandardFolder folder, std::optional<std::filesystem::path> path) {
    std::scoped_lock lock(m_mutex);
    m_folders[folder] = std::move(path);
}

// Not logged and cannot be made to fail; a folder never set reads as nullopt.
std::optional<std::filesystem::path> FakePlatform::do_standard_folder(StandardFolder folder) {
    std::scoped_lock lock(m_mutex);
    const auto found = m_folders.find(folder);
    return found == m_folders.end() ? std::nullopt : found->second;
}

// Any reply the page handler sends is stored with the window's label in m_page_answers for the
// test to read.
void FakePlatform::page_sends(const std::string& label, Origin origin, std::string_view message_json) {
    page_message(label, origin, message_json, [this, label](std::string envelope) {
        m_page_answers.push_back({label, std::move(envelope)});
    });
}

// The window is removed only when the close is allowed, so a refused close leaves it in place.
CloseResponse FakePlatform::user_closes(const std::string& label) {
    const CloseResponse response = window_event({label, WindowEventKind::close_requested, false});
    if (response == CloseResponse::allow) m_windows.erase(label);
    return response;
}

// Updates the fake window before forwarding the event, so handlers already see the new state.
// Events for unknown labels are still forwarded.
void FakePlatform::window_changes(const WindowEvent& event) {
    if (const auto found = m_windows.find(event.label); found != m_windows.end()) {
        if (event.kind == WindowEventKind::full_screen_changed) found->second.full_screen = event.full_screen;
        if (event.kind == WindowEventKind::focus_lost) found->second.focused = false;
        if (event.kind == WindowEventKind::focused) found->second.focused = true;
    }
    (void)window_event(event);
}

// Returns null for an unknown or closed label. The pointer refers into m_windows.
const FakeWindow* FakePlatform::window(std::string_view label) const {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

const FakeStatusItem* FakePlatform::status_item(std::string_view id) const {
    const auto found = m_status_items.find(id);
    return found == m_status_items.end() ? nullptr : &found->second;
}

}  // namespace rulvo_platform
