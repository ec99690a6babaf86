#pragma once
// The shell operations a page may call ("plugin:..."), each granted to its window before it gets here.
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "rulvo_platform/bridge.hpp"

namespace rulvo_platform {

class Platform;

// Per page: the events it listens to, each with the page's handler id.
using PageListeners = std::map<std::string, std::set<std::pair<std::string, std::int64_t>>, std::less<>>;

// One call of a shell operation, with the bridge state it may change.
struct ShellCall {
    Platform& platform;
    PageListeners& listeners;
    // The paths that dialogs have answered: the only ones a page may write.
    std::set<std::filesystem::path>& dialog_paths;
    const std::string& label;
    const std::string& operation;
    const boost::json::object& args;
    Reply reply;
};

// Runs the operation and answers it; an operation without a handler is refused as "not supported".
void run_shell_operation(ShellCall call);

}  // namespace rulvo_platform
