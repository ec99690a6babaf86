// rulvo-bindings: writes the front end's generated bindings (ui/src/bindings.ts) from the descriptions of the commands,
// the UI events and the records; with --check, fails when the file on disk differs from what it would write.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "lib/bindings_ts.hpp"
#include "lib/command_list.hpp"
#include "lib/event_descriptions.hpp"

namespace {

// Exit code 2 means the arguments were wrong; every other failure below returns 1.
int usage() {
    fmt::print(stderr, "usage: rulvo-bindings [--check] <path of bindings.ts>\n");
    return 2;
}

// A file that cannot be opened reads as empty text, so a missing bindings file simply compares as
// different from the generated text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (path.empty() && !arg.starts_with("-")) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();

    rulvo_rpc::json::TypeRegistry registry;
    // Commands and events are described against the same registry, which render_bindings then
    // receives along with both lists.
    const auto commands = rulvo_desktop_lib::command_descriptions(registry);
    const auto events = rulvo_desktop_lib::event_descriptions(registry);
    if (!events) {
        fmt::print(stderr, "rulvo-bindings: {}\n", events.error());
        return 1;
    }
    const auto text = rulvo_desktop_lib::render_bindings(registry, commands, *events);
    if (!text) {
        fmt::print(stderr, "rulvo-bindings: {}\n", text.error());
        return 1;
    }

    const std::string current = read_file(path);
    if (check) {
        // In check mode nothing is written: matching text exits 0, and stale text exits 1 with a
        // hint on regenerating.
        if (current == *text) return 0;
        fmt::print(stderr,
                   "{} is stale: the commands, events or records changed since it was generated.\n"
                   "Regenerate it with: cmake --build --preset dev --target bindings\n",
                   path);
        return 1;
    }
    // An unchanged file is not rewritten, so its modification time stays as it was.
    if (current == *text) return 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *text;
    out.close();
    // The stream is tested after close() so that a failure while flushing is reported too.
    if (!out) {
        fmt::print(stderr, "rulvo-bindings: could not write {}\n", path);
        return 1;
    }
    return 0;
}
