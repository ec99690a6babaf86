/*
 * Entry point of the rulvo command. It parses the arguments, then prints help, starts a detached
 * daemon, runs the daemon in this process, or hands the command to the client side. All of them
 * use the socket path that clients compute.
 */
#include "cli.hpp"
#include "options.hpp"
#include "server.hpp"
#include "spawn.hpp"

#include "rulvo_rpc/client/paths.hpp"

#include <fmt/format.h>

#include <csignal>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace rulvo_standin;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = parse_options(args);
    if (!options) {
        fmt::print(stderr, "rulvo: {}\n", options.error());
        // Exit code 2 marks bad arguments, apart from 1 for a daemon that failed to run.
        return 2;
    }
    // A peer that goes away mid-write is an error value, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // The same places every client computes.
    const auto home = rulvo_rpc::client::app_data_dir();
    const auto socket = rulvo_rpc::client::socket_address().path();
    switch (options->command) {
    case Command::help: fmt::print("{}", help_text()); return 0;
    case Command::daemon_start: return start_detached_daemon(*options, socket);
    case Command::daemon_run:
        if (auto ran = run_daemon(*options, home, socket); !ran) {
            fmt::print(stderr, "rulvo: {}\n", ran.error());
            return 1;
        }
        return 0;
    default: return run_client_command(*options, socket);
    }
}
