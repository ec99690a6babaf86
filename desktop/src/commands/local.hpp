#pragma once
// The commands answered by the application itself about the daemon link: the build's edition, the connection status,
// the request to start the daemon and the end of a log follow.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "daemon/payloads.hpp"
#include "daemon/state.hpp"
#include "desktop/records.hpp"
#include "rulvo_rpc/error.hpp"

namespace rulvo_desktop_lib::commands {

// Always `direct`: this build has no sandbox. A test build answers the edition RULVO_TEST_EDITION names (its wire
// name, such as app_store), when it names one.
[[nodiscard]] desktop::Edition app_edition();

// The connection status as last reported, the same record "daemon-connection" carries.
[[nodiscard]] daemon::DaemonConnection daemon_connection(daemon::Daemon& daemon);

// Wakes the supervisor once so that its next attempt may start the daemon, when the daemon executable is there;
// otherwise answers the search's `not_found` and wakes nothing. Starts and waits for nothing itself.
[[nodiscard]] std::expected<void, rulvo_rpc::error::TunnelError> daemon_start(daemon::Daemon& daemon);
// The same, given the outcome of the search for the executable.
[[nodiscard]] std::expected<void, rulvo_rpc::error::TunnelError> daemon_start_with(
    daemon::Daemon& daemon, const std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError>& executable);

// Stops and forgets a log follow; an unknown id changes nothing.
void logs_unfollow(daemon::Daemon& daemon, std::uint32_t follow);

}  // namespace rulvo_desktop_lib::commands
