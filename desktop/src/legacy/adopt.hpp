#pragma once
// Adopting what the former application left behind: its data folders, moved to this application's identifier, and
// its login item, replaced by this application's own launch at login.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app.hpp"

namespace rulvo_desktop_lib::legacy {

inline constexpr std::string_view former_identifier = "ai.mondrel.ostrel";
// The former login item's file name in the autostart folder; it counts only when it holds this mark.
inline constexpr std::string_view former_login_item = "Ostrel.desktop";
inline constexpr std::string_view launch_mark = "--hidden";

// The user's folders, each one absent when unknown.
struct Folders {
    std::optional<std::filesystem::path> home, config, data, local_data, cache, state;
};

// From the environment, the XDG way: start-up calls this before the platform exists.
[[nodiscard]] Folders xdg_folders();

// The folders where folders named after an identifier live, sorted component by component, duplicates dropped.
[[nodiscard]] std::vector<std::filesystem::path> identifier_roots(const Folders& folders);

using Failure = std::pair<std::filesystem::path, std::error_code>;

// Moves <root>/<former> to <root>/<identifier> in each root; one pair per root whose move failed, in root order.
[[nodiscard]] std::vector<Failure> adopt_in(const std::vector<std::filesystem::path>& roots, std::string_view former,
                                            std::string_view identifier);

// Start-up, before logging exists: failures go to `errors`, one line each, after every root was tried.
void adopt_identifier_dirs_in(const Folders& folders, std::string_view identifier, std::ostream& errors);
void adopt_identifier_dirs(std::string_view identifier);

// From the setup hook: the former login item that holds the mark is deleted and launch at login turned on; only a
// failure of the latter is logged, as a warning.
void adopt_autostart(const App& app);

}  // namespace rulvo_desktop_lib::legacy
