#pragma once
// The Linux meanings of macOS conventions, as pure functions the GTK backend uses.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rulvo_platform/types.hpp"
#include "rulvo_platform/window.hpp"

namespace rulvo_platform {

// "/tmp/{identifier with '.' and '-' as '_'}_si.sock"
[[nodiscard]] std::filesystem::path single_instance_socket(std::string_view identifier);

// The XDG autostart entry that starts `program` with "--hidden" at login, its path quoted and escaped so the session
// reads back exactly that; refused, with the reason, for a path no entry can carry.
[[nodiscard]] Result<std::string> autostart_entry(std::string_view name, const std::filesystem::path& program);

// The path that starts the running program again: what `link` (the kernel's link to it, /proc/self/exe for this
// process) reads, while that path still names the running program's file; refused, with the reason, once another file
// has taken its place.
[[nodiscard]] Result<std::filesystem::path> running_program(std::string_view name, const std::filesystem::path& link);

// A template icon's alpha mask filled with `colour`, as a panel would tint it.
[[nodiscard]] Icon tint_template(const Icon& icon, Rgba colour);

// "CmdOrCtrl+Q" as a GTK accelerator ("<Primary>q"); nothing for an accelerator we cannot express.
[[nodiscard]] std::optional<std::string> gtk_accelerator(std::string_view accelerator);

// Saved geometry of one window; visibility is never saved.
struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
    bool decorated = true;
    bool full_screen = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The state file holds one object per window label; reading keeps the other windows' entries.
[[nodiscard]] std::string write_window_state(std::string_view existing_file, std::string_view label,
                                             const WindowState& state);
[[nodiscard]] std::optional<WindowState> read_window_state(std::string_view file, std::string_view label);

}  // namespace rulvo_platform
