#pragma once
// The body of a forwarding command: the daemon method of the command's own name, with the command's arguments as its
// positional parameters, over the live client. Nothing of the application changes.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <type_traits>

#include "daemon/state.hpp"
#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/error.hpp"

namespace rulvo_desktop_lib::commands {

template <auto Method>
struct Forward;

template <class R, class... A, rulvo_rpc::api::Reply<R> (*Method)(const rulvo_rpc::client::Client&, A...)>
struct Forward<Method> {
    using TunnelError = rulvo_rpc::error::TunnelError;

    static boost::asio::awaitable<std::expected<R, TunnelError>> call(daemon::Daemon& daemon,
                                                                      std::remove_cvref_t<A>... args) {
        // No live connection: `daemon_down` "not connected", and nothing is sent.
        auto client = co_await daemon.client();
        if (!client) co_return std::unexpected(std::move(client.error()));
        auto answer = co_await Method(*client, args...);
        if (!answer) co_return std::unexpected(TunnelError::from(answer.error()));
        if constexpr (std::is_void_v<R>) {
            co_return std::expected<R, TunnelError>{};
        } else {
            co_return std::move(*answer);
        }
    }
};

// The forwarding body of one daemon operation of the typed client.
template <auto Method>
inline constexpr auto forward = &Forward<Method>::call;

}  // namespace rulvo_desktop_lib::commands
