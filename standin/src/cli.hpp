#pragma once

// The command-line client side of `rulvo`: the commands that talk to a running daemon as kind `cli`.

#include "options.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace rulvo_standin {

// Runs one client command and gives the process exit status.
[[nodiscard]] int run_client_command(const Options& options, const std::filesystem::path& socket_path);

// Whether what answers on the socket is a daemon of ours: a socket of this user that answers `rulvo_status` within a
// few seconds. The failure is a sentence for standard error.
[[nodiscard]] std::expected<void, std::string> check_running_daemon(const std::filesystem::path& socket_path);

}  // namespace rulvo_standin
