#include "commands/local.hpp"

#include <boost/json.hpp>

#include "binary/rulvo_binary.hpp"
#include "rulvo_platform/test_hooks.hpp"
#include "rulvo_rpc/json/api.hpp"

namespace rulvo_desktop_lib::commands {

using rulvo_rpc::error::TunnelError;

desktop::Edition app_edition() {
    // A test build can be told to answer another edition, so the pages' edition rules can be seen in journeys.
    if (const auto edition = rulvo_platform::test_hooks::variable("RULVO_TEST_EDITION")) {
        if (auto read = rulvo_rpc::json::read_value<desktop::Edition>(boost::json::string(*edition))) return *read;
    }
    return desktop::Edition::Direct;
}

daemon::DaemonConnection daemon_connection(daemon::Daemon& daemon) { return daemon.connection(); }

std::expected<void, TunnelError> daemon_start(daemon::Daemon& daemon) {
    return daemon_start_with(daemon, binary::rulvo_binary());
}

std::expected<void, TunnelError> daemon_start_with(
    daemon::Daemon& daemon, const std::expected<std::filesystem::path, TunnelError>& executable) {
    if (!executable) return std::unexpected(executable.error());
    // The path itself is not needed: the supervisor looks for the executable again when it starts the daemon.
    daemon.wake();
    return {};
}

void logs_unfollow(daemon::Daemon& daemon, std::uint32_t follow) { daemon.remove_follow(follow); }

}  // namespace rulvo_desktop_lib::commands
