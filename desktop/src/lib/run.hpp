#pragma once
// Start-up: from the process entry to the running event loop.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "context.hpp"
#include "daemon/supervise.hpp"
#include "legacy/seams.hpp"
#include "rulvo_platform/platform.hpp"
#include "runtime.hpp"

namespace rulvo_desktop_lib {

// How start-up ends the process: its exit status, and the text to print when it failed (empty for a clean end).
struct Exit {
    int status = 0;
    std::string message;
    friend bool operator==(const Exit&, const Exit&) = default;
};

inline constexpr int context_failure_status = 101;
inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

using PlatformFactory = std::function<rulvo_platform::Result<std::unique_ptr<rulvo_platform::Platform>>(
    rulvo_platform::ShellConfig config, std::vector<std::string> args)>;

struct LaunchOptions {
    std::vector<std::string> args;  // the program path first
    std::string working_dir;
    PlatformFactory make_platform;
    std::function<AppContext()> build_context;  // empty: run::inner
    // Where the log files go; empty: the user's state folder, in a folder named after the identifier.
    std::optional<std::filesystem::path> log_dir;
    RuntimeOptions runtime;
    // The neighbours' steps that start-up runs; tests put recorders in their place.
    std::function<void(std::string_view identifier)> adopt_identifier_dirs = legacy::adopt_identifier_dirs;
    std::function<void(const App&)> adopt_autostart = legacy::adopt_autostart;
    std::function<boost::asio::awaitable<void>(App)> supervise = [](App app) {
        return daemon::supervise(std::move(app));
    };
};

// A prepared application: steps 1 to 8 of start-up done, the event loop not yet run.
class Launch {
public:
    // Registration, context, folder adoption, extensions, shared state, handlers, build. A later launch that handed
    // over to the running instance ends here with status 0.
    [[nodiscard]] static std::expected<std::unique_ptr<Launch>, Exit> prepare(LaunchOptions options);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The event loop, until the process is asked to exit.
    [[nodiscard]] Exit run();

    [[nodiscard]] App& app() { return *m_app; }
    [[nodiscard]] rulvo_platform::Platform& platform() { return *m_platform; }

private:
    Launch() = default;

    std::unique_ptr<rulvo_platform::Platform> m_platform;
    std::unique_ptr<Runtime> m_runtime;
    std::optional<App> m_app;
    struct Pending;
    std::shared_ptr<Pending> m_pending;  // what the setup hook consumes
};

// Drops the handlers installed on the platform, with the copies of the application handle they hold.
void release_handlers(rulvo_platform::Platform& shell);

namespace run {
// The process entry's only call; ends the process. (`run::inner` builds the context.)
[[noreturn]] void run(int argc, char** argv);
}  // namespace run

// Builds the context on a thread of its own with an 8 MiB stack. A builder that fails ends with status 101.
[[nodiscard]] std::expected<AppContext, Exit> build_context_on_thread(const std::function<AppContext()>& builder);

}  // namespace rulvo_desktop_lib
