/*
 * Finds the daemon's home folder from the environment, taking the first of RULVO_HOME,
 * XDG_CONFIG_HOME/rulvo, HOME/.config/rulvo and rulvo under the temporary folder. socket_path
 * appends run/rulvo.sock to that folder.
 */
#include "paths.hpp"

#include <cstdlib>

namespace rulvo_standin {
namespace {

// An empty variable counts as unset, so an empty RULVO_HOME falls through to the next choice.
const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::filesystem::path home_folder() {
    if (const char* home = set_variable("RULVO_HOME")) return home;
    if (const char* config = set_variable("XDG_CONFIG_HOME")) return std::filesystem::path(config) / "rulvo";
    if (const char* user = set_variable("HOME")) return std::filesystem::path(user) / ".config" / "rulvo";
    return std::filesystem::temp_directory_path() / "rulvo";
}

std::filesystem::path socket_path() { return home_folder() / "run" / "rulvo.sock"; }

} // namespace rulvo_standin
