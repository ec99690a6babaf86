#pragma once

// The listening side: the Unix socket, the WebSocket upgrade with the client header, and one session per client.
// Asio and Beast stay behind this header.

#include "options.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace rulvo_standin {

// Runs a daemon on `socket_path` until it is shut down. The failure is a sentence for standard error.
[[nodiscard]] std::expected<void, std::string> run_daemon(const Options& options, const std::filesystem::path& home,
                                                          const std::filesystem::path& socket_path);

}  // namespace rulvo_standin
