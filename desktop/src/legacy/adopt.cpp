/*
 * Moves what the former application left into this application's places. xdg_folders reads the
 * folder locations from the environment. identifier_roots turns them into a sorted list with
 * duplicates removed. adopt_in renames the former identifier's folder to the new one in each root.
 * adopt_autostart deletes the former login item only when it holds the launch mark and then turns
 * this application's launch at login on.
 */
#include "legacy/adopt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "desktop/text.hpp"
#include "log.hpp"
#include "rulvo_rpc/client/paths.hpp"

namespace rulvo_desktop_lib::legacy {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdg(const char* variable, const std::optional<fs::path>& home, const char* fallback) {
    // An unset, empty or relative variable falls back to the fallback under home.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return fs::path(value);
    if (!home) return std::nullopt;
    return *home / fallback;
}

// Iterating a path collapses repeated separators and gives an empty element for a trailing one,
// which is skipped. So "/h/.config/" and "/h/.config" give the same components.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const fs::path& part : path) {
        if (!part.empty()) out.push_back(part.native());
    }
    return out;
}

// The whole file, or nothing for any failure; a folder in the file's place is a failure, not an exception.
std::optional<std::string> read_text(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A read error, such as from a folder opened in the file's place, is reported through ferror
    // and gives nothing rather than partial text.
    if (failed) return std::nullopt;
    return text;
}

// The lossy conversion leaves valid text unchanged, so equality means the text is valid UTF-8.
bool valid_utf8(const std::string& text) { return desktop::lossy_utf8(text) == text; }

}  // namespace

Folders xdg_folders() {
    Folders out;
    // Home must be absolute too; without it, each folder whose variable is unset stays absent.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') out.home = fs::path(home);
    out.config = xdg("XDG_CONFIG_HOME", out.home, ".config");
    out.data = xdg("XDG_DATA_HOME", out.home, ".local/share");
    // Local data is the same folder as data here, and identifier_roots removes the duplicate.
    out.local_data = out.data;
    out.cache = xdg("XDG_CACHE_HOME", out.home, ".cache");
    out.state = xdg("XDG_STATE_HOME", out.home, ".local/state");
    return out;
}

std::vector<fs::path> identifier_roots(const Folders& folders) {
    std::vector<fs::path> roots;
    // Settings, page data, the web view's cache and the logs.
    for (const auto& folder : {folders.config, folders.data, folders.local_data, folders.cache, folders.state}) {
        if (folder) roots.push_back(*folder);
    }
    std::ranges::stable_sort(roots, {}, components);
    // unique removes only neighbours, which is why the list is sorted by the same components
    // first. With XDG_DATA_HOME unset, data and local_data both become home/.local/share and one
    // root remains.
    const auto [first, last] = std::ranges::unique(roots, {}, components);
    roots.erase(first, last);
    return roots;
}

std::vector<Failure> adopt_in(const std::vector<fs::path>& roots, std::string_view former,
                              std::string_view identifier) {
    std::vector<Failure> failures;
    for (const fs::path& root : roots) {
        fs::path source = root / former;
        // Each root is tried on its own; a failure is recorded with its source path, and the
        // remaining roots are still tried.
        if (auto moved = rulvo_rpc::client::adopt_legacy_dir(source, root / identifier); !moved)
            failures.emplace_back(std::move(source), moved.error());
    }
    return failures;
}

void adopt_identifier_dirs_in(const Folders& folders, std::string_view identifier, std::ostream& errors) {
    const auto roots = identifier_roots(folders);
    // Adopting into the former identifier itself would move a folder onto itself, so nothing is
    // done.
    if (identifier == former_identifier) return;
    for (const auto& [source, failure] : adopt_in(roots, former_identifier, identifier))
        errors << fmt::format("could not move {}: {}\n", desktop::lossy_utf8(source.native()), failure.message());
    // The stream is flushed so the lines appear even if start-up stops soon after.
    errors.flush();
}

void adopt_identifier_dirs(std::string_view identifier) {
    adopt_identifier_dirs_in(xdg_folders(), identifier, std::cerr);
}

void adopt_autostart(const App& app) {
    auto& platform = app.platform();
    // Without a known home folder, the former login item is left untouched.
    if (!platform.standard_folder(rulvo_platform::StandardFolder::home)) return;
    const auto config = platform.standard_folder(rulvo_platform::StandardFolder::config);
    if (!config) return;
    const fs::path item = *config / "autostart" / former_login_item;
    const auto text = read_text(item);
    // An unreadable item or one that is not valid UTF-8 is left in place.
    if (!text || !valid_utf8(*text)) return;
    if (text->find(launch_mark) == std::string::npos) return;
    std::error_code ec;
    // Launch at login is turned on only after the delete succeeds, so a failed delete never leaves
    // both login items.
    if (!fs::remove(item, ec) || ec) return;
    if (auto enabled = platform.enable_autostart(); !enabled)
        log_target("rulvo_desktop_lib::legacy")
            ->warn("could not turn launch at login back on: {}", enabled.error().message);
}

}  // namespace rulvo_desktop_lib::legacy
