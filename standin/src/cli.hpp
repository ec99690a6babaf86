#pragma once

// The command-line client side of `rulvo`: the commands that talk to a running daemon as kind `cli`.

#include "options.hpp"

#include <filesystem>

namespace rulvo_standin {

// Runs one client command and gives the process exit status.
[[nodiscard]] int run_client_command(const Options& options, const std::filesystem::path& socket_path);

}  // namespace rulvo_standin
