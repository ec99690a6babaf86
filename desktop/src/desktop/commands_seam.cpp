// Stand-ins until the desktop integration is built: no command-line link on this platform yet.
#include "desktop/commands.hpp"

namespace rulvo_desktop_lib::desktop {

using rulvo_rpc::error::ErrorCode;

CliInstall cli_state() { return CliInstall{CliState::Unsupported, std::nullopt, std::nullopt}; }

boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_install() {
    co_return std::unexpected(
        TunnelError::make(ErrorCode::Internal, "could not install rulvo on PATH: not supported on this platform"));
}

boost::asio::awaitable<std::expected<CliInstall, TunnelError>> cli_uninstall() {
    // Only an installed link is removed; any other state is answered as it is.
    co_return cli_state();
}

}  // namespace rulvo_desktop_lib::desktop
