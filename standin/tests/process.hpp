#pragma once

// Running the real `rulvo` executable on a temporary home folder.

#include <filesystem>
#include <string>
#include <vector>

namespace rulvo_standin::testing {

struct Ran {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs `rulvo` with the arguments, RULVO_HOME set to `home`, and waits for it.
[[nodiscard]] Ran run_rulvo(const std::filesystem::path& home, const std::vector<std::string>& args);

// The `rulvo` processes that run with this RULVO_HOME.
[[nodiscard]] std::vector<int> daemon_pids(const std::filesystem::path& home);

// How many `rulvo` processes run with this RULVO_HOME.
[[nodiscard]] int daemons_on(const std::filesystem::path& home);

// Stops the daemon of this home folder, if one runs, and waits until it is gone.
void stop_daemon(const std::filesystem::path& home);

}  // namespace rulvo_standin::testing
