#pragma once

// What the daemon reads from the machine it runs on.

#include "rulvo_rpc/types/site_requests.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_standin {

// Every TCP port something listens on, from the kernel's socket tables, with the process when it can be told.
[[nodiscard]] std::vector<rulvo_rpc::types::ListeningPort> listening_ports();

// The first IPv4 address of an interface that is up and not the loopback.
[[nodiscard]] std::optional<std::string> lan_address();

// An executable file of that name in a folder of PATH.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace rulvo_standin
