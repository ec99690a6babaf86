/*
 * Holds the single table of commands: the forwarding commands first and the local ones after them,
 * in one static array. Name lookup, dispatch, the name list and the descriptions all walk that
 * same array, so each sees the same order. Dispatch looks a command up by name and hands the
 * invocation to the entry's run.
 */
#include "lib/command_list.hpp"

#include <algorithm>
#include <array>

#include "commands/command_arm.hpp"
#include "commands/forwarding.hpp"
#include "commands/local.hpp"
#include "desktop/desktop_commands.hpp"
#include "updater/update_commands.hpp"

namespace rulvo_desktop_lib {

namespace {

// The local entries are what remains of command_count after the forwarding ones, so the two parts
// together fill the table exactly.
constexpr std::size_t local_count = command_count - commands::forwarding_count;

// The commands not forwarded to the daemon, in list order after the forwarding ones.
constexpr std::array<CommandEntry, local_count> local_commands = {
    command<&commands::app_edition>("app_edition", ""),
    command<&commands::daemon_connection>("daemon_connection", ""),
    command<&commands::daemon_start>(
        "daemon_start",
        "Starts the daemon with the bundled `rulvo` and connects; progress arrives as `DaemonConnection`."),
    command<&desktop::reveal_daemon_logs>("reveal_daemon_logs", ""),
    command<&desktop::open_dir>("open_folder", "", "path"),
    command<&desktop::logs_follow>(
        "logs_follow",
        "Starts a `subscribe_logs` relay; lines arrive as `FollowedLog` events tagged with the returned id.", "query"),
    command<&commands::logs_unfollow>("logs_unfollow", "", "follow"),
    command<&desktop::show_main_window>(
        "show_main_window", "Shows and focuses the main window, optionally navigating it to an app route.", "to"),
    command<&desktop::quit_app>("quit_app", "Quit from the menu bar popover: same as Quit in the tray menu."),
    command<&desktop::cli_state>("cli_status", ""),
    command<&desktop::cli_install>(
        "cli_install", "Links the bundled `rulvo` onto PATH (macOS asks for an administrator password once)."),
    command<&desktop::cli_uninstall>("cli_uninstall", ""),
    command<&updater::update_check>(
        "update_check", "Looks for a newer version without downloading it. `None` when this one is current."),
    command<&updater::update_download>(
        "update_download",
        "\"Install updates automatically\": downloads the version the last check found, in the\n"
        "background. It then installs when Rulvo quits, or from \"Restart to Update\"."),
    command<&updater::update_install>(
        "update_install",
        "\"Update\": downloads the version the last check found (progress arrives as `UpdateProgress`)\n"
        "unless it is downloaded already, stops every site as quitting does, installs it (the updater\n"
        "checks its signature) and starts the new version. On failure the sites come back and the\n"
        "error says what went wrong; pressing Update again retries."),
    command<&updater::update_notify>(
        "update_notify", "One system notification for a newly found version; the window remembers which it showed.",
        "version"),
    command<&updater::update_discard>("update_discard",
                                      "Drops a background download (the person turned automatic installs off)."),
};

const std::array<CommandEntry, command_count>& list() {
    // The table is built once on first use; initialization of a function-local static is
    // thread-safe in C++, so concurrent first calls build it only once.
    static const std::array<CommandEntry, command_count> all = [] {
        std::array<CommandEntry, command_count> out{};
        const auto forwarding = commands::forwarding_commands();
        std::ranges::copy(forwarding, out.begin());
        // The local commands start right after the last forwarding one, which keeps the order
        // described above.
        std::ranges::copy(local_commands, out.begin() + forwarding.size());
        return out;
    }();
    return all;
}

}  // namespace

// The span has a fixed extent, so callers get the command count as part of its type.
std::span<const CommandEntry, command_count> command_list() { return list(); }

std::span<const std::string_view> command_names() {
    // Built once from the table in the same order; the views stay valid because the table is
    // static.
    static const std::array<std::string_view, command_count> names = [] {
        std::array<std::string_view, command_count> out{};
        std::ranges::transform(list(), out.begin(), &CommandEntry::name);
        return out;
    }();
    return names;
}

const CommandEntry* find_command(std::string_view name) {
    // Every name of the list is 4 to 19 bytes long; anything else cannot match.
    if (name.size() < 4 || name.size() > 19) return nullptr;
    // The scan goes in list order, so if a name were listed twice, the first entry would win.
    for (const CommandEntry& entry : list())
        if (entry.name == name) return &entry;
    return nullptr;
}

void dispatch(App app, rulvo_platform::Invocation invocation) {
    const CommandEntry* entry = find_command(invocation.command);
    if (entry == nullptr) {
        const std::string message = "Command " + invocation.command + " not found";
        // An unknown name is answered through the invocation's own reply as a shell message, and
        // nothing is run.
        return invocation.reply.error(command_arm::shell_message(message));
    }
    // run receives its own entry and takes over the invocation, including the reply.
    entry->run(*entry, std::move(app), std::move(invocation));
}

std::vector<CommandDescription> command_descriptions(rulvo_rpc::json::TypeRegistry& registry) {
    std::vector<CommandDescription> out;
    out.reserve(command_count);
    // Every entry's describe is given the same registry, and the descriptions come out in list
    // order.
    for (const CommandEntry& entry : list()) out.push_back(entry.describe(entry, registry));
    return out;
}

}  // namespace rulvo_desktop_lib
