// Stand-ins until updates are built: no feed is asked, so no update is ever found or downloaded.
#include "updater/commands.hpp"

namespace rulvo_desktop_lib::updater {

using rulvo_rpc::error::ErrorCode;

boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(App, PendingUpdate&) {
    co_return std::optional<AvailableUpdate>{};
}

boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(App,
                                                                                                   PendingUpdate&) {
    co_return std::optional<AvailableUpdate>{};
}

boost::asio::awaitable<std::expected<void, TunnelError>> update_install(App, PendingUpdate&) {
    co_return std::unexpected(
        TunnelError::make(ErrorCode::NotFound, "No update is waiting. Rulvo checks again in a few hours."));
}

}  // namespace rulvo_desktop_lib::updater
