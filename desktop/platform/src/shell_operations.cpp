/*
 * Runs the "plugin:" operations that the grants have allowed a page. run_shell_operation finds the
 * name in a fixed table and calls its function with the ShellCall, which carries the platform, the
 * bridge's listeners and dialog paths, the window label, the arguments and the reply. Each
 * function checks its arguments and either refuses with a JSON string message or calls a Platform
 * method and answers through done. Dialog and write_file share the dialog paths, so a page can
 * write only a file the user picked in a dialog. Names missing from the table are refused even
 * when granted.
 */
#include "shell_operations.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "page_json.hpp"
#include "rulvo_platform/platform.hpp"

namespace rulvo_platform {

namespace json = boost::json;
using page_json::field;
using page_json::string_field;

namespace {

// The text goes out as a JSON string, never as raw JSON.
void refuse(ShellCall& call, std::string_view text) { call.reply.error(page_json::text(text)); }

// Null when the step succeeded, else its failure's text.
void done(ShellCall& call, Result<void> result) {
    // A success answers JSON null; a failure answers its message as a JSON string.
    if (result) {
        call.reply.ok("null");
    } else {
        call.reply.error(page_json::text(result.error().message));
    }
}

// The levels pages send: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
std::optional<spdlog::level::level_enum> page_log_level(const json::value* level) {
    // Only JSON integers count: 3.0 parses as a double and is refused, as are 0 and 6.
    if (level == nullptr || !level->is_int64()) return std::nullopt;
    switch (level->get_int64()) {
    case 1: return spdlog::level::trace;
    case 2: return spdlog::level::debug;
    case 3: return spdlog::level::info;
    case 4: return spdlog::level::warn;
    case 5: return spdlog::level::err;
    default: return std::nullopt;
    }
}

// Missing or wrongly typed fields keep the DialogOptions defaults. Filter items that are not
// objects are skipped, a filter without a name gets "", and extensions that are not strings are
// dropped.
DialogOptions dialog_options(const json::object& args) {
    DialogOptions options;
    const json::value* given = field(args, "options");
    if (given == nullptr || !given->is_object()) return options;
    const json::object& object = given->get_object();
    if (auto title = string_field(object, "title")) options.title = *title;
    if (auto path = string_field(object, "defaultPath")) options.default_path = *path;
    if (const json::value* directory = field(object, "directory"); directory && directory->is_bool()) {
        options.directory = directory->get_bool();
    }
    if (const json::value* multiple = field(object, "multiple"); multiple && multiple->is_bool()) {
        options.multiple = multiple->get_bool();
    }
    if (const json::value* filters = field(object, "filters"); filters && filters->is_array()) {
        for (const json::value& item : filters->get_array()) {
            if (!item.is_object()) continue;
            FileFilter filter;
            filter.name = string_field(item.get_object(), "name").value_or("");
            if (const json::value* extensions = field(item.get_object(), "extensions");
                extensions && extensions->is_array()) {
                for (const json::value& extension : extensions->get_array()) {
                    if (extension.is_string()) filter.extensions.emplace_back(extension.get_string());
                }
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

void listen(ShellCall& call) {
    const auto event = string_field(call.args, "event");
    const json::value* handler = field(call.args, "handler");
    if (!event || handler == nullptr || !handler->is_int64())
        return refuse(call, call.operation + " needs an event name and a handler id");
    // operator[] creates the window's entry even for unlisten, which puts the window in emit's
    // loop.
    auto& listeners = call.listeners[call.label];
    // One function serves both listen and unlisten, told apart by the operation name.
    if (call.operation == "plugin:event|listen") {
        listeners.emplace(*event, handler->get_int64());
        // listen answers with the handler id it was given.
        return call.reply.ok(json::serialize(*handler));
    }
    // Removing a pair that is not there still answers null.
    listeners.erase({*event, handler->get_int64()});
    call.reply.ok("null");
}

void page_log(ShellCall& call) {
    const auto level = page_log_level(field(call.args, "level"));
    const auto text = string_field(call.args, "message");
    if (!level || !text) return refuse(call, "plugin:log|log needs a level from 1 to 5 and a message");
    // The page's text goes in as an argument, never as the format string, so braces in it print as
    // they are.
    spdlog::log(*level, "{}", *text);
    call.reply.ok("null");
}

void write_clipboard(ShellCall& call) {
    const auto text = string_field(call.args, "text");
    if (!text) return refuse(call, "plugin:clipboard-manager|write_text needs a text");
    done(call, call.platform.write_clipboard(*text));
}

void open_url(ShellCall& call) {
    const auto url = string_field(call.args, "url");
    if (!url) return refuse(call, "plugin:opener|open_url needs a url");
    // Besides the operation's grant, the URL itself must match the opener's scope.
    if (!call.platform.config().grants.url_allowed(*url))
        return refuse(call, "the url " + *url + " is not allowed by the opener's scope");
    done(call, call.platform.open_url(*url));
}

void enable_autostart(ShellCall& call) { done(call, call.platform.enable_autostart()); }
void disable_autostart(ShellCall& call) { done(call, call.platform.disable_autostart()); }

void is_autostart_enabled(ShellCall& call) {
    auto enabled = call.platform.is_autostart_enabled();
    if (!enabled) return refuse(call, enabled.error().message);
    call.reply.ok(*enabled ? "true" : "false");
}

void dialog(ShellCall& call) {
    // Any operation other than open is taken as save, the only other one mapped here.
    const bool open = call.operation == "plugin:dialog|open";
    const DialogOptions options = dialog_options(call.args);
    // Only an open dialog with multiple set answers an array.
    const bool many = open && options.multiple;
    // The reply moves into a shared_ptr so finish stays copyable and can answer once the dialog
    // closes.
    auto finish = [paths_chosen = &call.dialog_paths, many, reply = std::make_shared<Reply>(std::move(call.reply))](
                      Result<std::vector<std::filesystem::path>> chosen) {
        if (!chosen) return reply->error(page_json::text(chosen.error().message));
        json::array paths;
        for (const auto& path : *chosen) {
            // Files the user picked may be written afterwards, and only those.
            paths_chosen->insert(path);
            paths.emplace_back(path.string());
        }
        // A cancelled dialog, or one that returns no paths, answers null; otherwise two picks give
        // ["a","b"] when many is set, and a single pick gives "a".
        if (paths.empty()) return reply->ok("null");
        reply->ok(many ? json::serialize(paths) : json::serialize(paths.front()));
    };
    if (open) {
        call.platform.open_dialog(call.label, options, std::move(finish));
    } else {
        call.platform.save_dialog(call.label, options, std::move(finish));
    }
}

void write_file(ShellCall& call) {
    const auto path = string_field(call.args, "path");
    const json::value* data = field(call.args, "data");
    if (!path || data == nullptr || !data->is_array())
        return refuse(call, "plugin:fs|write_file needs a path and data bytes");
    // Paths compare as std::filesystem::path, component by component, so another spelling of the
    // same file, such as one with "./" inside, is refused.
    if (!call.dialog_paths.contains(std::filesystem::path(*path))) {
        return refuse(call, "the path " + *path + " was not chosen in a dialog");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(data->get_array().size());
    for (const json::value& byte : data->get_array()) {
        // One bad element, such as 256 or 1.5, refuses the whole write before anything is written.
        if (!byte.is_int64() || byte.get_int64() < 0 || byte.get_int64() > 255) {
            return refuse(call, "plugin:fs|write_file data must be bytes from 0 to 255");
        }
        bytes.push_back(static_cast<std::uint8_t>(byte.get_int64()));
    }
    done(call, call.platform.write_file(*path, bytes));
}

void start_dragging(ShellCall& call) { done(call, call.platform.start_dragging(call.label)); }

void set_size(ShellCall& call) {
    const json::value* width = field(call.args, "width");
    const json::value* height = field(call.args, "height");
    // is_number accepts integers and doubles; Platform::set_size then refuses sizes that are not
    // positive.
    if (width == nullptr || height == nullptr || !width->is_number() || !height->is_number()) {
        return refuse(call, "plugin:window|set_size needs a width and a height");
    }
    done(call,
         call.platform.set_size(call.label, LogicalSize{width->to_number<double>(), height->to_number<double>()}));
}

// Maps an operation name to the function that serves it; the table is constexpr, so it holds plain
// function pointers.
struct Operation {
    std::string_view name;
    void (*run)(ShellCall& call);
};

// Granted operations that the pages never use are left out, so they are refused.
constexpr std::array operations = {
    Operation{"plugin:event|listen", listen},
    Operation{"plugin:event|unlisten", listen},
    Operation{"plugin:log|log", page_log},
    Operation{"plugin:clipboard-manager|write_text", write_clipboard},
    Operation{"plugin:opener|open_url", open_url},
    Operation{"plugin:autostart|enable", enable_autostart},
    Operation{"plugin:autostart|disable", disable_autostart},
    Operation{"plugin:autostart|is_enabled", is_autostart_enabled},
    Operation{"plugin:dialog|open", dialog},
    Operation{"plugin:dialog|save", dialog},
    Operation{"plugin:fs|write_file", write_file},
    Operation{"plugin:window|start_dragging", start_dragging},
    Operation{"plugin:window|set_size", set_size},
};

}  // namespace

// A linear scan on the exact name; the first entry that matches runs.
void run_shell_operation(ShellCall call) {
    for (const Operation& operation : operations) {
        if (operation.name == call.operation) return operation.run(call);
    }
    // A name that the grants allow but the table lacks ends here.
    refuse(call, call.operation + " is not supported");
}

}  // namespace rulvo_platform
