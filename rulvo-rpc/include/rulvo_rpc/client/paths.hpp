#pragma once

#include "rulvo_rpc/socket.hpp"

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace rulvo_rpc::client {

// Every operation here reads the environment anew at each call and creates nothing. A variable counts as set only when
// it is present with a non-empty value, which is used unchanged.

// The daemon's home folder: `RULVO_HOME` when set, else "rulvo" in the user's configuration folder.
[[nodiscard]] std::filesystem::path app_data_dir();

// `folder_name` inside the user's configuration folder (`$XDG_CONFIG_HOME`, else `~/.config`), or inside the temporary
// folder when no home folder is known.
[[nodiscard]] std::filesystem::path default_data_dir(std::string_view folder_name);

// `run/<socket_file>` in `home`, or in the user's home folder when `APP_SANDBOX_CONTAINER_ID` is set and one is known.
[[nodiscard]] socket::SocketAddress unix_socket(std::string_view socket_file, const std::filesystem::path& home);

// The daemon's socket, `rulvo.sock` in the folder `run`.
[[nodiscard]] socket::SocketAddress socket_address();

// Moves a folder of the former identity to `target` when `former` is a folder and nothing is at `target`. Answers
// whether it moved; a failure to create the parent folders or to rename is the system's own.
[[nodiscard]] std::expected<bool, std::error_code> adopt_legacy_dir(const std::filesystem::path& former,
                                                                    const std::filesystem::path& target);

}  // namespace rulvo_rpc::client
