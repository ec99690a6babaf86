/*
 * Runs the command-line client. Each command connects to the daemon's socket as a cli client
 * inside a one-off io_context, awaits one API call, and prints either a fixed-width site table or
 * an error with its hint on standard error. check_running_daemon vets a socket before it is taken
 * as the daemon's: it must be a socket owned by this user that answers rulvo_status within short
 * time limits. A successful daemon stop is only reported once the daemon's lock is released, with
 * a bounded wait.
 */
#include "cli.hpp"

#include "socket_place.hpp"

#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace rulvo_standin {
namespace {

namespace asio = boost::asio;
namespace types = rulvo_rpc::types;
using Api = rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::error::TunnelError;

// Prints the message and, when there is one, the hint on standard error, and gives exit status 1.
int fail(const TunnelError& error) {
    fmt::print(stderr, "{}\n", error.message);
    if (error.hint) fmt::print(stderr, "hint: {}\n", *error.hint);
    return 1;
}

void print_site(const types::Site& site) {
    std::string urls;
    // Joins the site's URLs with single spaces and no separator before the first.
    for (const auto& url : site.urls) urls += fmt::format("{}{}", urls.empty() ? "" : " ", url);
    // The widths are minimums, so a longer id, kind, status or target pushes later columns right
    // instead of being cut.
    fmt::print("{:<32} {:<7} {:<16} {:<28} {}\n", site.id, rulvo_rpc::json::wire_string(site.kind),
               rulvo_rpc::json::wire_string(site.status), site.target, urls);
}

template <class T>
int print_or_fail(const rulvo_rpc::client::CallResult<T>& result) {
    // Any call failure is converted with TunnelError::from and ends with exit status 1.
    if (!result) return fail(TunnelError::from(result.error()));
    // Only the list answer can be empty and prints a no-sites line; start and stop answer with a
    // single site.
    if constexpr (std::is_same_v<T, std::vector<types::Site>>) {
        if (result->empty()) fmt::print("no sites\n");
        for (const auto& site : *result) print_site(site);
    } else {
        print_site(*result);
    }
    return 0;
}

asio::awaitable<int> command(const Options& options) {
    // A failed connect already carries a TunnelError, while failed calls below are converted with
    // TunnelError::from.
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
    // Commands not handled here give exit status 2.
    default: co_return 2;
    }
}

// Well inside the 15 seconds a caller allows `daemon start`.
constexpr auto check_limit = std::chrono::seconds(2);

// The path is taken by value so the coroutine frame holds its own copy across suspensions. A
// failure to connect or to answer becomes the error's message text.
asio::awaitable<std::expected<void, std::string>> ask_status(std::filesystem::path socket_path) {
    const rulvo_rpc::client::ConnectOptions limits{.handshake_timeout = check_limit, .request_timeout = check_limit};
    auto client = co_await rulvo_rpc::client::connect_at(rulvo_rpc::socket::SocketAddress::at_path(socket_path),
                                                         {.kind = types::ClientKind::Cli, .name = {}}, limits);
    if (!client) co_return std::unexpected(client.error().message);
    auto status = co_await Api::status(*client);
    if (!status) co_return std::unexpected(TunnelError::from(status.error()).message);
    co_return std::expected<void, std::string>{};
}

}  // namespace

std::expected<void, std::string> check_running_daemon(const std::filesystem::path& socket_path) {
    // lstat does not follow a symbolic link, so a link to a socket is refused as not a socket. The
    // owner check then turns down another user's socket before anything is sent to it.
    struct stat info {};
    if (::lstat(socket_path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::unexpected(fmt::format("{} is not a socket", socket_path.string()));
    if (info.st_uid != ::getuid())
        return std::unexpected(
            fmt::format("the socket {} belongs to another user; not using it as our daemon", socket_path.string()));
    asio::io_context io;
    // Stays empty if the loop stops before the coroutine has finished.
    std::optional<std::expected<void, std::string>> answered;
    // An exception escaping the coroutine arrives as error and is reported as a failed check
    // instead of being rethrown.
    asio::co_spawn(io, ask_status(socket_path), [&](std::exception_ptr error, std::expected<void, std::string> result) {
        answered = error ? std::unexpected(std::string("the check failed")) : std::move(result);
    });
    // The client's own limits end the check; this is only a backstop.
    io.run_for(check_limit * 3);
    if (!answered) answered = std::unexpected(std::string("no answer"));
    // Any failure is worded as something else listening on the path, with the reason in
    // parentheses.
    if (!*answered)
        return std::unexpected(fmt::format("something that is not a rulvo daemon listens on {} ({})",
                                           socket_path.string(), answered->error()));
    return {};
}

int run_client_command(const Options& options, const std::filesystem::path& socket_path) {
    const bool stopping = options.command == Command::daemon_stop;
    // Stopping a daemon that does not answer is not an error, so it exits 0.
    if (stopping && !socket_answers(socket_path)) {
        fmt::print("rulvo daemon is not running\n");
        return 0;
    }
    asio::io_context io;
    int status = 1;
    // An exception escaping the command counts as exit status 1.
    asio::co_spawn(io, command(options), [&](std::exception_ptr error, int result) { status = error ? 1 : result; });
    io.run();
    // Other commands, and a stop that failed, end here with their own status.
    if (!stopping || status != 0) return status;

    // Done once the daemon's process has let go of its lock, so a start right after finds the place free.
    for (int i = 0; i < 200 && daemon_holds_lock(socket_path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The loop above waits at most 200 times 25 ms, five seconds; a lock still held after that is
    // reported as still stopping, with status 1.
    if (daemon_holds_lock(socket_path)) {
        fmt::print(stderr, "rulvo daemon is still stopping\n");
        return 1;
    }
    fmt::print("rulvo daemon stopped\n");
    return 0;
}

}  // namespace rulvo_standin
