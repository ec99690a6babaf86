#include "cli.hpp"

#include "socket_place.hpp"

#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace rulvo_standin {
namespace {

namespace asio = boost::asio;
namespace types = rulvo_rpc::types;
using Api = rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::error::TunnelError;

int fail(const TunnelError& error) {
    fmt::print(stderr, "{}\n", error.message);
    if (error.hint) fmt::print(stderr, "hint: {}\n", *error.hint);
    return 1;
}

void print_site(const types::Site& site) {
    std::string urls;
    for (const auto& url : site.urls) urls += fmt::format("{}{}", urls.empty() ? "" : " ", url);
    fmt::print("{:<32} {:<7} {:<16} {:<28} {}\n", site.id, rulvo_rpc::json::wire_string(site.kind),
               rulvo_rpc::json::wire_string(site.status), site.target, urls);
}

template <class T>
int print_or_fail(const rulvo_rpc::client::CallResult<T>& result) {
    if (!result) return fail(TunnelError::from(result.error()));
    if constexpr (std::is_same_v<T, std::vector<types::Site>>) {
        if (result->empty()) fmt::print("no sites\n");
        for (const auto& site : *result) print_site(site);
    } else {
        print_site(*result);
    }
    return 0;
}

asio::awaitable<int> command(const Options& options) {
    auto client = co_await rulvo_rpc::client::connect({.kind = types::ClientKind::Cli, .name = {}});
    if (!client) co_return fail(client.error());
    switch (options.command) {
    case Command::daemon_stop: {
        auto stopped = co_await Api::shutdown(*client);
        co_return stopped ? 0 : fail(TunnelError::from(stopped.error()));
    }
    case Command::sites: co_return print_or_fail(co_await Api::sites(*client));
    case Command::site_start: co_return print_or_fail(co_await Api::site_start(*client, options.site_id));
    case Command::site_stop: co_return print_or_fail(co_await Api::site_stop(*client, options.site_id));
    default: co_return 2;
    }
}

}  // namespace

int run_client_command(const Options& options, const std::filesystem::path& socket_path) {
    const bool stopping = options.command == Command::daemon_stop;
    if (stopping && !socket_answers(socket_path)) {
        fmt::print("rulvo daemon is not running\n");
        return 0;
    }
    asio::io_context io;
    int status = 1;
    asio::co_spawn(io, command(options), [&](std::exception_ptr error, int result) { status = error ? 1 : result; });
    io.run();
    if (!stopping || status != 0) return status;

    // Done once the daemon's process has let go of its lock, so a start right after finds the place free.
    for (int i = 0; i < 200 && daemon_holds_lock(socket_path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (daemon_holds_lock(socket_path)) {
        fmt::print(stderr, "rulvo daemon is still stopping\n");
        return 1;
    }
    fmt::print("rulvo daemon stopped\n");
    return 0;
}

}  // namespace rulvo_standin
