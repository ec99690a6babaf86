#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_standin {

enum class Command { help, daemon_start, daemon_run, daemon_stop, sites, site_start, site_stop };

struct Options {
    Command command = Command::help;
    // The id of `site start ID` / `site stop ID`.
    std::string site_id;
    // Enables the methods outside the `rulvo_` namespace that tests use to steer the daemon.
    bool test_control = false;
    // The unit of every simulated wait: a site goes from starting to running after one unit.
    std::chrono::milliseconds delay{1200};
    // Written to once the daemon listens, so `daemon start` knows when to return. Internal.
    std::optional<int> ready_fd;
};

// The failure is a sentence for standard error.
[[nodiscard]] std::expected<Options, std::string> parse_options(std::span<const std::string_view> args);

// The arguments that make a detached `daemon run` behave like the `daemon start` that spawns it.
[[nodiscard]] std::vector<std::string> daemon_run_arguments(const Options& options, int ready_fd);

[[nodiscard]] std::string_view help_text();

}  // namespace rulvo_standin
