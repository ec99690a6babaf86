#include "updater/extension.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "log.hpp"

namespace rulvo_desktop_lib::updater {

namespace {

#ifdef RULVO_TEST_BUILD
// A test build can be pointed at a feed of the test's own: its address, the key its releases are signed with and the
// authority behind its certificate. A release build has no way in.
void use_test_feed(rulvo_platform::updates::UpdaterSettings& settings) {
    if (const char* feed = std::getenv("RULVO_TEST_UPDATE_FEED")) settings.endpoints = {feed};
    if (const char* key = std::getenv("RULVO_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
    if (const char* ca = std::getenv("RULVO_TEST_UPDATE_CA")) settings.http.ca_file = ca;
}
#endif

// pkexec's status when the password dialog was dismissed.
constexpr int prompt_dismissed = 126;

}  // namespace

rulvo_platform::updates::Elevate elevate_with(rulvo_platform::Platform& platform) {
    return [&platform](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
        auto run = platform.run_privileged(argv);
        if (!run) return std::unexpected(run.error().message);
        if (run->exit_code == 0) return {};
        if (run->exit_code == prompt_dismissed)
            return std::unexpected(std::string("the administrator prompt was cancelled"));
        std::string err = run->standard_error;
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        if (err.empty()) err = fmt::format("the administrator step ended with status {}", run->exit_code);
        return std::unexpected(std::move(err));
    };
}

Extension default_extension(const AppContext& context) {
    Extension extension;
    auto& s = extension.settings;
    s.endpoints = context.updater.endpoints;
    s.pubkey = context.updater.pubkey;
    s.current_version = context.identity.version;
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        s.install.app_dir = executable.parent_path();
        s.install.executable = executable.filename().string();
    }
    s.warn = [](const std::string& warning) { log_target("rulvo_platform::updates")->warn("{}", warning); };
#ifdef RULVO_TEST_BUILD
    use_test_feed(s);
#endif
    return extension;
}

std::expected<rulvo_platform::updates::Updater, std::string> get_updater(const App& app) {
    return rulvo_platform::updates::Updater::create(app.state<Extension>().settings);
}

std::expected<void, std::string> verify_and_install(const App& app, const ReadyUpdate& ready) {
    auto updater = get_updater(app);
    if (!updater) return std::unexpected(updater.error());
    if (auto verified = updater->verify(ready.update, ready.bytes); !verified) return verified;
    return updater->install(ready.update, ready.bytes);
}

}  // namespace rulvo_desktop_lib::updater
