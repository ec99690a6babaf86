// The real application (start-up, supervisor, dispatcher, GTK backend) showing the commands test page in place of the
// front end. The page's one extra command, `report`, prints its arguments as one JSON line; after the "done" report
// the application quits. Runs under its own application identifier so that it never hands over to another instance.
#include <fmt/format.h>

#include <unistd.h>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lib/command_list.hpp"
#include "lib/run.hpp"
#include "rulvo_platform/gtk_platform.hpp"

namespace rulvo_commands_page {
rulvo_platform::AssetTable embedded_assets();
}

int main(int argc, char** argv) {
    namespace lib = rulvo_desktop_lib;
    // A page that never reports must not keep the test waiting for ever.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(90));
        std::fputs("{\"phase\":\"timeout\"}\n", stdout);
        std::fflush(stdout);
        std::_Exit(3);
    }).detach();

    lib::LaunchOptions options;
    options.args.assign(argv, argv + argc);
    options.working_dir = std::filesystem::current_path().string();
    // The log goes where the application's own does, into the state folder the test gives it.
    options.build_context = [] {
        auto context = lib::run::inner();
        context.shell.assets = rulvo_commands_page::embedded_assets();
        context.shell.identifier = fmt::format("dev.rulvo.commands-probe-{}", ::getpid());
        return context;
    };
    options.make_platform = rulvo_platform::make_gtk_platform;

    auto launch = lib::Launch::prepare(std::move(options));
    if (!launch) {
        fmt::print(stderr, "commands probe: {}\n", launch.error().message);
        return 2;
    }
    lib::App app = (*launch)->app();
    rulvo_platform::Platform& shell = (*launch)->platform();
    shell.set_command_handler([app, &shell](rulvo_platform::Invocation invocation) {
        if (invocation.command != "report") return lib::dispatch(app, std::move(invocation));
        std::fputs((invocation.args_json + "\n").c_str(), stdout);
        std::fflush(stdout);
        invocation.reply.ok("null");
        const auto args = boost::json::parse(invocation.args_json);
        if (args.at("phase") != "ready") shell.exit(0);
    });
    const lib::Exit end = (*launch)->run();
    if (!end.message.empty()) fmt::print(stderr, "{}\n", end.message);
    return end.status;
}
