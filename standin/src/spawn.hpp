#pragma once

#include "options.hpp"

#include <filesystem>

namespace rulvo_standin {

// `rulvo daemon start`: returns at once when a daemon answers, else starts a detached one and returns once it listens.
[[nodiscard]] int start_detached_daemon(const Options& options, const std::filesystem::path& socket_path);

}  // namespace rulvo_standin
