// Linking and unlinking the command link with administrator rights.
#include <exception>

#include "binary/rulvo_binary.hpp"
#include "desktop/cli_state.hpp"
#include "desktop/desktop_commands.hpp"
#include "desktop/platform/admin.hpp"

namespace rulvo_desktop_lib::desktop {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using rulvo_rpc::error::ErrorCode;

namespace {

// The step on a blocking worker; a worker that fails is reported as `internal` with its text.
asio::awaitable<std::expected<void, TunnelError>> on_worker(App app, platform::AdminStep step) {
    try {
        co_return co_await app.runtime().blocking([&app, &step] { return platform::admin(app.platform(), step); });
    } catch (const std::exception& failure) {
        co_return std::unexpected(internal(failure.what()));
    }
}

}  // namespace

TunnelError internal(std::string_view text) { return TunnelError::make(ErrorCode::Internal, std::string(text)); }

asio::awaitable<std::expected<CliInstall, TunnelError>> cli_install(App app) {
    const auto exe = binary::rulvo_binary();
    if (!exe) co_return std::unexpected(exe.error());
    const auto link = link_location();
    if (!link)
        co_return std::unexpected(
            TunnelError::make(ErrorCode::Usage, "Installing rulvo on PATH is not supported on this platform yet"));
    std::optional<fs::path> former;
    if (fs::path candidate = former_link_location(); legacy_link_is_ours(candidate, *exe)) former = candidate;
    if (auto done = co_await on_worker(app, platform::link_step(*exe, *link, former)); !done)
        co_return std::unexpected(done.error());
    co_return cli_state();
}

asio::awaitable<std::expected<CliInstall, TunnelError>> cli_uninstall(App app) {
    // Only the application's own link is removed; anything else at the place is never touched.
    CliInstall now = cli_state();
    if (now.state != CliState::Installed || !now.link) co_return now;
    if (auto done = co_await on_worker(app, platform::unlink_step(*now.link)); !done)
        co_return std::unexpected(done.error());
    co_return cli_state();
}

}  // namespace rulvo_desktop_lib::desktop
