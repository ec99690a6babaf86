// The process entry's start-up on the GTK backend; linked into the executable only, so the library stays free of
// GTK.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/run.hpp"
#include "rulvo_platform/gtk_platform.hpp"

namespace rulvo_desktop_lib {

void run::run(int argc, char** argv) {
    LaunchOptions options;
    options.args.assign(argv, argv + argc);
    std::error_code ec;
    options.working_dir = std::filesystem::current_path(ec).string();
    options.make_platform = rulvo_platform::make_gtk_platform;
    Exit end;
    {
        auto launch = Launch::prepare(std::move(options));
        end = launch ? (*launch)->run() : launch.error();
    }
    if (!end.message.empty()) fmt::print(stderr, "{}\n", end.message);
    std::fflush(stdout);
    std::exit(end.status);
}

}  // namespace rulvo_desktop_lib
