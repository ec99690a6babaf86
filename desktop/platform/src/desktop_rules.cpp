/*
 * Linux desktop rules for the platform layer. They cover the path of the single-instance socket,
 * the text of a login autostart entry, and a check that the running program's file still sits at
 * its path. They also tint template icons, turn accelerator strings into GTK syntax, and keep each
 * window's state under its label in one JSON document. Each function is independent of the others;
 * only autostart_entry uses the file's private escaping helpers.
 */
#include "rulvo_platform/desktop_rules.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "rulvo_rpc/utf8.hpp"

namespace rulvo_platform {

namespace json = boost::json;

// Example: "a.b-c" gives "/tmp/a_b_c_si.sock". Any other character, '/' included, is kept as it
// is.
std::filesystem::path single_instance_socket(std::string_view identifier) {
    std::string name(identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return std::filesystem::path("/tmp") / (name + "_si.sock");
}

namespace {

// A string value of an entry, with the escapes the format reads back.
std::string entry_string(std::string_view value) {
    // Each character is handled once, so a backslash is doubled but never escaped twice.
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// One argument of an Exec line, quoted: inside the quotes '"', '`', '$' and '\\' take a backslash.
std::string exec_argument(std::string_view argument) {
    // The argument is always wrapped in double quotes.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Bytes from 0x80 up, such as UTF-8 continuation bytes, do not count as control characters.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

Result<std::string> autostart_entry(std::string_view name, const std::filesystem::path& program) {
    const std::string path = program.string();
    const auto refuse = [&](std::string_view why) {
        return fail(
            fmt::format("{} cannot open at login from {}: {}; move {} to another folder", name, path, why, name));
    };
    // An entry is UTF-8 text, and its strings may hold no control characters but the three it has escapes for.
    if (!rulvo_rpc::utf8::is_valid(path)) return refuse("its path is not valid UTF-8");
    // Newline, tab and carriage return are allowed because entry_string writes them as escapes.
    if (std::ranges::any_of(path, [](char c) { return is_control(c) && c != '\n' && c != '\t' && c != '\r'; }))
        return refuse("its path holds a control character");
    // Exec would need "%%" for it, but GLib looks for the program before it reads "%%" as "%", finds none and drops
    // the entry: the session would never start it.
    if (path.find('%') != std::string::npos)
        return refuse("a login session cannot start a program whose path holds \"%\"");
    // GLib and systemd's autostart generator (GNOME and Plasma sessions on systemd) read a backslash in Exec
    // differently, the generator taking "\s" for a space: no one spelling starts the program under both.
    if (path.find('\\') != std::string::npos)
        return refuse("a login session cannot start a program whose path holds \"\\\"");
    // The name is only escaped, not checked for control characters or UTF-8.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + entry_string(name) + "\n";
    // Two escaping layers apply. For example, a path holding a quote, /opt/a"b, becomes
    // "/opt/a\"b" and then "/opt/a\\"b" in the entry, followed by --hidden.
    entry += "Exec=" + entry_string(exec_argument(path) + " --hidden") + "\n";
    entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

Result<std::filesystem::path> running_program(std::string_view name, const std::filesystem::path& link) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink(link, ec);
    if (ec) return fail(fmt::format("could not find this program: {}", ec.message()));
    // Once another file took the program's name, the kernel gives it as "... (deleted)"; whatever the link reads, only
    // a path to the very file that is running starts this program again.
    struct stat running {};
    struct stat named {};
    // stat follows the link to the file it leads to, while the second stat looks up the text the
    // link reads. Only the same device and inode on both sides accept the path.
    if (::stat(link.c_str(), &running) != 0)
        return fail(fmt::format("could not find this program: {}", std::generic_category().message(errno)));
    if (::stat(program.c_str(), &named) != 0 || named.st_dev != running.st_dev || named.st_ino != running.st_ino) {
        return fail(
            fmt::format("{} cannot open at login from {}: the program there was replaced since {} started; "
                        "quit {} and open it again",
                        name, program.string(), name, name));
    }
    return program;
}

Icon tint_template(const Icon& icon, Rgba colour) {
    Icon tinted = icon;
    // Only each pixel's alpha survives, scaled by the colour's alpha: 200 with colour alpha 128
    // gives 200*128/255 = 100. Trailing bytes short of a whole pixel stay as copied.
    for (std::size_t at = 0; at + 3 < tinted.rgba.size(); at += 4) {
        tinted.rgba[at] = colour.red;
        tinted.rgba[at + 1] = colour.green;
        tinted.rgba[at + 2] = colour.blue;
        tinted.rgba[at + 3] = static_cast<std::uint8_t>(icon.rgba[at + 3] * colour.alpha / 255);
    }
    return tinted;
}

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
    std::string result;
    while (true) {
        const auto plus = accelerator.find('+');
        // A '+' in last place is taken as the key, not as a separator, so "Ctrl++" leaves "+" as
        // the key, which is then rejected.
        if (plus == std::string_view::npos || plus + 1 == accelerator.size()) break;
        const std::string_view modifier = accelerator.substr(0, plus);
        // Modifier names are case-sensitive, and a repeated modifier is written twice. Any unknown
        // word rejects the whole accelerator.
        if (modifier == "CmdOrCtrl" || modifier == "CommandOrControl" || modifier == "Ctrl" || modifier == "Control") {
            result += "<Primary>";
        } else if (modifier == "Shift") {
            result += "<Shift>";
        } else if (modifier == "Alt" || modifier == "Option") {
            result += "<Alt>";
        } else if (modifier == "Super" || modifier == "Cmd" || modifier == "Command") {
            result += "<Super>";
        } else {
            return std::nullopt;
        }
        accelerator.remove_prefix(plus + 1);
    }
    // Example: "CmdOrCtrl+Shift+S" gives "<Primary><Shift>s". "Ctrl+F5" gives nothing, because the
    // key must be one ASCII letter or digit.
    if (accelerator.size() == 1 && std::isalnum(static_cast<unsigned char>(accelerator[0]))) {
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(accelerator[0])));
        return result;
    }
    return std::nullopt;
}

std::string write_window_state(std::string_view existing_file, std::string_view label, const WindowState& state) {
    boost::system::error_code ec;
    json::value all = json::parse(existing_file, ec);
    // A file that does not parse, or whose top level is not an object, is replaced whole, dropping
    // every other label's entry.
    if (ec || !all.is_object()) all = json::object{};
    // Other labels' entries are kept; this label's entry is overwritten with all seven fields.
    all.as_object()[label] = json::object{{"x", state.x},
                                          {"y", state.y},
                                          {"width", state.width},
                                          {"height", state.height},
                                          {"maximized", state.maximized},
                                          {"decorated", state.decorated},
                                          {"full_screen", state.full_screen}};
    return json::serialize(all);
}

std::optional<WindowState> read_window_state(std::string_view file, std::string_view label) {
    boost::system::error_code ec;
    const json::value all = json::parse(file, ec);
    if (ec || !all.is_object()) return std::nullopt;
    const auto found = all.as_object().find(label);
    if (found == all.as_object().end() || !found->value().is_object()) return std::nullopt;
    const json::object& entry = found->value().as_object();
    WindowState state;
    // A number that cannot become an exact 64-bit integer, or that falls outside the range of the
    // field's own type, fails. It then rejects the entry rather than being clamped.
    auto integer = [&](std::string_view key, auto& out) {
        const auto* value = entry.if_contains(key);
        if (value == nullptr || !value->is_number()) return false;
        const auto number = value->to_number<std::int64_t>(ec);
        if (ec) return false;
        using Out = std::remove_reference_t<decltype(out)>;
        if (number < static_cast<std::int64_t>(std::numeric_limits<Out>::min()) ||
            number > static_cast<std::int64_t>(std::numeric_limits<Out>::max())) {
            return false;
        }
        out = static_cast<Out>(number);
        return true;
    };
    auto flag = [&](std::string_view key, bool& out) {
        const auto* value = entry.if_contains(key);
        if (value == nullptr || !value->is_bool()) return false;
        out = value->get_bool();
        return true;
    };
    // All seven keys must be present with the right JSON type, or the label counts as having no
    // saved state.
    if (!integer("x", state.x) || !integer("y", state.y) || !integer("width", state.width) ||
        !integer("height", state.height) || !flag("maximized", state.maximized) ||
        !flag("decorated", state.decorated) || !flag("full_screen", state.full_screen)) {
        return std::nullopt;
    }
    return state;
}

}  // namespace rulvo_platform
