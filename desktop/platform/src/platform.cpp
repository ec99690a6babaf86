/*
 * Platform is the front that the application and the native layer meet through. Most public
 * methods check their arguments on the caller's thread, then hop to the main thread, where the do_
 * methods act and return a Result. Native events reach the handlers set by the setters; without a
 * handler, windows may close and other events are dropped. page_message parses a page's JSON
 * message and turns away pages from outside the application. It then sends commands without the
 * "plugin:" prefix to the command handler, and those with it through the grants to
 * run_shell_operation. The Bridge keeps, for each page, the listeners and the paths chosen in
 * dialogs that the shell operations share.
 */
#include "rulvo_platform/platform.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json.hpp>
#include <set>
#include <utility>

#include "page_json.hpp"
#include "rulvo_platform/script_json.hpp"
#include "shell_operations.hpp"

namespace rulvo_platform {

namespace json = boost::json;

using page_json::field;
using page_json::string_field;

namespace {

// The value is spliced in as is, so value_json must already be valid JSON: ok with "3" gives
// {"ok":true,"value":3}, and error with "\"no\"" gives {"ok":false,"error":"no"}.
std::string envelope(AnswerKind kind, std::string_view value_json) {
    std::string out = kind == AnswerKind::ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    out += value_json;
    out += '}';
    return out;
}

}  // namespace

// Per-page state of the bridge: event listeners and the paths that dialogs have answered.
struct Platform::Bridge {
    // Keyed by window label; each entry pairs an event name with the page's handler id, added and
    // removed by the listen operation.
    PageListeners listeners;
    // write_file refuses every path not in this set.
    std::set<std::filesystem::path> dialog_paths;
};

// The thread that constructs the Platform becomes the main thread, so it must be the one that
// later calls run.
Platform::Platform(ShellConfig config)
    : m_config(std::move(config)), m_main_thread(std::this_thread::get_id()), m_bridge(std::make_unique<Bridge>()) {}

Platform::~Platform() = default;

void Platform::set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
void Platform::set_run_event_handler(RunEventHandler handler) { m_run_event_handler = std::move(handler); }
void Platform::set_window_event_handler(WindowEventHandler handler) { m_window_event_handler = std::move(handler); }
void Platform::set_tray_event_handler(TrayEventHandler handler) { m_tray_event_handler = std::move(handler); }
void Platform::set_menu_handler(MenuHandler handler) { m_menu_handler = std::move(handler); }

Result<int> Platform::run(SetupHook setup) {
    // run refuses to start from any other thread than the one recorded at construction.
    if (!on_main_thread()) return fail("the event loop must run on the main thread");
    return do_run(std::move(setup));
}

// exit and restart run at once when called on the main thread and are queued from anywhere else.
void Platform::exit(int code) {
    post_to_main([this, code] { do_exit(code); });
}

void Platform::restart() {
    post_to_main([this] { do_restart(); });
}

// Runs the work inline on the main thread, so it finishes before post_to_main returns; from other
// threads it only queues it.
void Platform::post_to_main(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    do_post(std::move(work));
}

// Unlike post_to_main, this queues even on the main thread, so the work runs after the current
// step returns.
void Platform::queue_on_main(std::function<void()> work) { do_post(std::move(work)); }

// Runs step on the main thread through call_on_main; R is the step's Result type and R::value_type
// its success type, so Result<bool> gives call_on_main<bool>.
template <class F>
auto Platform::hop(F&& step) -> decltype(step()) {
    using R = decltype(step());
    return call_on_main<typename R::value_type>(std::function<R()>(std::forward<F>(step)));
}

bool Platform::has_window(std::string_view label) {
    // Any failure, including a window that does not exist, reads as false.
    return hop([&]() -> Result<bool> { return do_has_window(label); }).value_or(false);
}
Result<void> Platform::show_window(std::string_view label) {
    return hop([&] { return do_show_window(label); });
}
Result<void> Platform::hide_window(std::string_view label) {
    return hop([&] { return do_hide_window(label); });
}
Result<void> Platform::focus_window(std::string_view label) {
    return hop([&] { return do_focus_window(label); });
}
Result<void> Platform::unminimize_window(std::string_view label) {
    return hop([&] { return do_unminimize_window(label); });
}
Result<bool> Platform::is_window_visible(std::string_view label) {
    return hop([&] { return do_is_window_visible(label); });
}
Result<bool> Platform::is_full_screen(std::string_view label) {
    return hop([&] { return do_is_full_screen(label); });
}
Result<void> Platform::set_full_screen(std::string_view label, FullScreen state) {
    return hop([&] { return do_set_full_screen(label, state); });
}
Result<PhysicalSize> Platform::outer_size(std::string_view label) {
    return hop([&] { return do_outer_size(label); });
}
Result<void> Platform::set_size(std::string_view label, LogicalSize size) {
    // Written as a negated test so a NaN width or height, for which every comparison is false, is
    // refused too.
    if (!(size.width > 0 && size.height > 0)) return fail("a window size must be positive");
    return hop([&] { return do_set_size(label, size); });
}
Result<PhysicalPosition> Platform::outer_position(std::string_view label) {
    return hop([&] { return do_outer_position(label); });
}
Result<void> Platform::set_position(std::string_view label, PhysicalPosition position) {
    return hop([&] { return do_set_position(label, position); });
}
Result<double> Platform::scale_factor(std::string_view label) {
    return hop([&] { return do_scale_factor(label); });
}
Result<std::optional<Monitor>> Platform::current_monitor(std::string_view label) {
    return hop([&] { return do_current_monitor(label); });
}
Result<std::optional<Monitor>> Platform::monitor_from_point(double x, double y) {
    return hop([&] { return do_monitor_from_point(x, y); });
}
Result<std::vector<Monitor>> Platform::available_monitors() {
    return hop([&] { return do_available_monitors(); });
}
Result<void> Platform::start_dragging(std::string_view label) {
    return hop([&] { return do_start_dragging(label); });
}
Result<void> Platform::prepare_panel(std::string_view label) {
    return hop([&] { return do_prepare_panel(label); });
}
Result<void> Platform::show_panel(std::string_view label) {
    return hop([&] { return do_show_panel(label); });
}
Result<void> Platform::set_panel_level(std::string_view label, int level) {
    return hop([&] { return do_set_panel_level(label, level); });
}
Result<void> Platform::set_panel_collection_behaviour(std::string_view label, std::uint64_t behaviour) {
    return hop([&] { return do_set_panel_collection_behaviour(label, behaviour); });
}
Result<void> Platform::add_panel_style(std::string_view label, std::uint64_t style_bits) {
    return hop([&] { return do_add_panel_style(label, style_bits); });
}

// Sends to every window that has a listener entry; a failed window does not stop the rest, and the
// first failure is the one returned.
Result<void> Platform::emit(std::string_view event, std::string_view payload_json) {
    return hop([&]() -> Result<void> {
        // One window that cannot take the event does not keep it from the others.
        Result<void> outcome;
        for (const auto& [label, listeners] : m_bridge->listeners) {
            if (auto sent = emit_to(label, event, payload_json); !sent && outcome) outcome = sent;
        }
        return outcome;
    });
}

Result<void> Platform::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
    // The payload is checked and re-serialized with '<', U+2028 and U+2029 escaped before the hop,
    // so invalid JSON fails on the caller's thread.
    auto payload = script_safe_json(payload_json);
    if (!payload) return fail("the payload of event " + std::string(event) + " is not valid JSON");
    return hop([&]() -> Result<void> {
        const auto found = m_bridge->listeners.find(label);
        // A window with no listeners, or none for this event, is a success with nothing delivered.
        if (found == m_bridge->listeners.end()) return {};
        const bool listening =
            std::ranges::any_of(found->second, [&](const auto& entry) { return entry.first == event; });
        if (!listening) return {};
        // Event "ready" with payload {"a":1} gives {"event":"ready","payload":{"a":1}}.
        const std::string message = R"({"event":)" + script_string(event) + R"(,"payload":)" + *payload + "}";
        return do_deliver_event(label, message);
    });
}

Result<void> Platform::create_status_item(StatusItemSpec definition) {
    // A complete RGBA bitmap has four bytes per pixel, so a 16 by 16 icon needs 1024 bytes;
    // widening to size_t first keeps the product from overflowing a narrower type.
    if (definition.icon.rgba.size() != std::size_t{definition.icon.width} * definition.icon.height * 4) {
        return fail("the status item's icon is not a complete RGBA bitmap");
    }
    return hop([&] { return do_create_status_item(std::move(definition)); });
}
// Any failure reads as false, as in has_window.
bool Platform::has_status_item(std::string_view id) {
    return hop([&]() -> Result<bool> { return do_has_status_item(id); }).value_or(false);
}
Result<void> Platform::set_status_icon(std::string_view id, Icon icon, bool is_template) {
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return fail("the icon is not a complete RGBA bitmap");
    return hop([&] { return do_set_status_icon(id, std::move(icon), is_template); });
}
Result<void> Platform::set_status_tooltip(std::string_view id, std::string tooltip) {
    return hop([&] { return do_set_status_tooltip(id, std::move(tooltip)); });
}
Result<void> Platform::set_status_menu(std::string_view id, Menu menu) {
    return hop([&] { return do_set_status_menu(id, std::move(menu)); });
}

Result<void> Platform::notify(std::string title, std::string body) {
    return hop([&] { return do_notify(std::move(title), std::move(body)); });
}
Result<InstanceRole> Platform::single_instance(std::vector<std::string> args, std::string working_dir,
                                               HandoverHandler on_handover) {
    return hop([&] { return do_single_instance(std::move(args), std::move(working_dir), std::move(on_handover)); });
}
Result<void> Platform::save_window_state(std::string_view label) {
    return hop([&] { return do_save_window_state(label); });
}
Result<void> Platform::restore_window_state(std::string_view label) {
    return hop([&] { return do_restore_window_state(label); });
}
Result<void> Platform::enable_autostart() {
    return hop([&] { return do_enable_autostart(); });
}
Result<void> Platform::disable_autostart() {
    return hop([&] { return do_disable_autostart(); });
}
Result<bool> Platform::is_autostart_enabled() {
    return hop([&] { return do_is_autostart_enabled(); });
}
Result<void> Platform::write_clipboard(std::string text) {
    return hop([&] { return do_write_clipboard(std::move(text)); });
}
void Platform::open_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    // Dialogs do not hop and return nothing: the label is copied because the view may not outlive
    // the call, and the answer comes later through done.
    post_to_main([this, label = std::string(label), options = std::move(options), done = std::move(done)]() mutable {
        do_open_dialog(label, std::move(options), std::move(done));
    });
}
void Platform::save_dialog(std::string_view label, DialogOptions options, DialogCallback done) {
    post_to_main([this, label = std::string(label), options = std::move(options), done = std::move(done)]() mutable {
        do_save_dialog(label, std::move(options), std::move(done));
    });
}
Result<void> Platform::write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return hop([&] { return do_write_file(path, bytes); });
}
Result<void> Platform::open_url(std::string_view url) {
    return hop([&] { return do_open_url(url); });
}
Result<void> Platform::open_path(const std::filesystem::path& path) {
    return hop([&] { return do_open_path(path); });
}
Result<ProcessOutcome> Platform::run_privileged(std::vector<std::string> argv) {
    if (argv.empty()) return fail("no program to run");
    // Blocking work: it runs on the caller's thread, never on the main loop.
    return do_run_privileged(std::move(argv));
}
// Runs on the caller's thread with no hop.
std::optional<std::filesystem::path> Platform::standard_folder(StandardFolder folder) {
    return do_standard_folder(folder);
}

CloseResponse Platform::window_event(const WindowEvent& event) {
    // With no handler every close is allowed.
    return m_window_event_handler ? m_window_event_handler(event) : CloseResponse::allow;
}

void Platform::run_event(RunEvent event) {
    if (m_run_event_handler) m_run_event_handler(event);
}

void Platform::tray_event(const std::string& item_id, const TrayEvent& event) {
    if (m_tray_event_handler) m_tray_event_handler(item_id, event);
}

void Platform::menu_event(const std::string& item_id, const std::string& menu_id) {
    if (m_menu_handler) m_menu_handler(item_id, menu_id);
}

void Platform::page_reloaded(const std::string& label) {
    // A reloaded page starts with no listeners; its new script registers its own again.
    m_bridge->listeners.erase(label);
    // The handler is told the page was replaced; its CloseResponse has no meaning here and is
    // dropped.
    static_cast<void>(window_event({label, WindowEventKind::page_replaced, false}));
}

NavigationDecision Platform::navigation_requested(const std::string& label, const NavigationRequest& request) {
    // Only a navigation in the same view to the application's own origin loads.
    if (request.target == NavigationTarget::this_view && origin_of(request.uri) == Origin::local) {
        return NavigationDecision::allow;
    }
    // A link the user follows out of the application opens where links belong; the view stays where it is.
    // Keyboard activation has no mouse button; other buttons and Meta or Alt clicks mean something else.
    const bool plain_click = request.link_click && request.mouse_button <= 1 && !request.meta_or_alt;
    if (plain_click && opens_in_system_handler(request.uri)) {
        if (auto opened = open_url(request.uri); !opened) {
            spdlog::warn("could not open {}: {}", request.uri, opened.error().message);
        }
        return NavigationDecision::refuse;
    }
    // Everything else is refused with a warning, including local URIs meant for another view and
    // modified clicks on web links.
    spdlog::warn("window {} may not load {}", label, request.uri);
    return NavigationDecision::refuse;
}

void Platform::page_message(const std::string& label, Origin origin, std::string_view message_json, PageAnswer answer) {
    // Answers reach the page on the main thread, whichever thread the command answers from.
    auto shared_answer = std::make_shared<PageAnswer>(std::move(answer));
    auto respond = [this, shared_answer](AnswerKind kind, std::string value_json) {
        // A command's value that is not valid JSON is replaced by an error envelope rather than
        // sent to the page.
        const auto safe = script_safe_json(value_json);
        std::string text =
            safe ? envelope(kind, *safe) : envelope(AnswerKind::error, R"("the command answered invalid JSON")");
        post_to_main([shared_answer, text = std::move(text)] { (*shared_answer)(text); });
    };
    // Reply sends at most one answer, because its sink is moved out on the first; if dropped
    // unanswered, its destructor sends an error.
    Reply reply(respond);
    // The text is quoted as a JSON string, so every refusal reaches the page as
    // {"ok":false,"error":"..."}.
    auto refuse = [&reply](std::string_view text) { reply.error(page_json::text(text)); };

    boost::system::error_code ec;
    const json::value message = json::parse(message_json, ec);
    // Invalid JSON, or valid JSON that is not an object such as [1], is refused before any command
    // is looked at.
    if (ec || !message.is_object()) return refuse("the message is not a JSON object");
    const json::object& object = message.get_object();
    const auto command = string_field(object, "cmd");
    if (!command) return refuse("the message names no command");
    // A missing "args" means an empty object; a present one of another type is refused.
    json::object args;
    if (const json::value* given = field(object, "args")) {
        if (!given->is_object()) return refuse("the arguments of " + *command + " are not an object");
        args = given->get_object();
    }

    // A page from elsewhere that got into a window reaches nothing: the bridge is for the application's own pages.
    if (origin != Origin::local) return refuse(*command + " not allowed from a page outside the application");

    // Application commands are not checked against the grants; they get their arguments
    // re-serialized as text.
    if (!command->starts_with("plugin:")) {
        if (!m_command_handler) return refuse("command " + *command + " not found");
        m_command_handler(Invocation{label, *command, json::serialize(args), std::move(reply)});
        return;
    }

    // Shell operations: the window's grants decide before anything runs.
    if (!m_config.grants.allows(*command, label, origin)) {
        return refuse(*command + " not allowed on window \"" + label + "\"");
    }
    // ShellCall holds the bridge's listener and path state, so the operations change it in place.
    run_shell_operation(
        ShellCall{*this, m_bridge->listeners, m_bridge->dialog_paths, label, *command, args, std::move(reply)});
}

}  // namespace rulvo_platform
