#pragma once
// The state of the command-line link, read from the file system alone. Nothing here changes anything or fails.
#include <expected>
#include <filesystem>
#include <optional>

#include "desktop/records.hpp"
#include "rulvo_rpc/error.hpp"

namespace rulvo_desktop_lib::desktop {

// Where the command link lives on this platform: /usr/local/bin/rulvo.
[[nodiscard]] std::optional<std::filesystem::path> link_location();
// The former application's command link, /usr/local/bin/tunnel.
[[nodiscard]] std::filesystem::path former_link_location();

// The link state for a given link location and the outcome of the search for the application's executable.
[[nodiscard]] CliInstall cli_state_of(const std::optional<std::filesystem::path>& link,
                                      const std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError>& exe);

// Whether the link at `link` points at a former executable: a file named tunnel beside `exe`, or the one inside the
// former application bundle. Whether the target exists does not matter; every failure reads as false.
[[nodiscard]] bool legacy_link_is_ours(const std::filesystem::path& link, const std::filesystem::path& exe);

// Path equality component by component: repeated and trailing separators and inner "." do not count.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace rulvo_desktop_lib::desktop
