/*
 * Builds the updater settings from the application context and lets a test build swap in its own
 * feed, key and certificate authority. `default_extension` fills the settings once at start-up,
 * and `get_updater` copies them each time an updater is wanted, adding the runtime's stop signal.
 * `verify_and_install` chains the signature check and the install on one such updater.
 * `elevate_outcome` turns the result of the platform's administrator prompt into either success or
 * a readable failure text.
 */
#include "updater/extension.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "log.hpp"
#include "rulvo_platform/test_hooks.hpp"

namespace rulvo_desktop_lib::updater {

namespace {

// A test build can be pointed at a feed of the test's own: its address, the key its releases are signed with and the
// authority behind its certificate. A release build has no way in.
void use_test_feed(rulvo_platform::updates::UpdaterSettings& settings) {
    using rulvo_platform::test_hooks::variable;
    // Each variable is applied on its own; one that is unset leaves the context's value for that
    // setting in place.
    if (auto feed = variable("RULVO_TEST_UPDATE_FEED")) settings.endpoints = {std::move(*feed)};
    if (auto key = variable("RULVO_TEST_UPDATE_PUBKEY")) settings.pubkey = std::move(*key);
    if (auto ca = variable("RULVO_TEST_UPDATE_CA")) settings.http.ca_file = std::move(*ca);
}

// pkexec's status when the password dialog was dismissed.
constexpr int prompt_dismissed = 126;

}  // namespace

// A failure to run at all keeps the platform's message, and exit status 0 is success.
std::expected<void, std::string> elevate_outcome(const rulvo_platform::Result<rulvo_platform::ProcessOutcome>& run) {
    if (!run) return std::unexpected(run.error().message);
    if (run->exit_code == 0) return {};
    if (run->exit_code == prompt_dismissed)
        return std::unexpected(std::string("the administrator prompt was cancelled"));
    // Trailing newlines and spaces are trimmed, so "denied\n " is reported as "denied"; text that
    // trims to nothing falls back to the status, e.g. "the administrator step ended with status
    // 1".
    std::string err = run->standard_error;
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    if (err.empty()) err = fmt::format("the administrator step ended with status {}", run->exit_code);
    return std::unexpected(std::move(err));
}

rulvo_platform::updates::Elevate elevate_with(rulvo_platform::Platform& platform) {
    // The lambda holds the platform by reference, so every later elevated step calls into that
    // same platform object.
    return [&platform](const std::vector<std::string>& argv) { return elevate_outcome(platform.run_privileged(argv)); };
}

Extension default_extension(const AppContext& context) {
    Extension extension;
    auto& s = extension.settings;
    s.endpoints = context.updater.endpoints;
    s.pubkey = context.updater.pubkey;
    s.current_version = context.identity.version;
    std::error_code ec;
    // When the link cannot be read, the install folder and executable keep their default values.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        s.install.app_dir = executable.parent_path();
        s.install.executable = executable.filename().string();
    }
    s.warn = [](const std::string& warning) { log_target("rulvo_platform::updates")->warn("{}", warning); };
    // Applied last so that test overrides win over the context's feed and key.
    use_test_feed(s);
    return extension;
}

std::expected<rulvo_platform::updates::Updater, std::string> get_updater(const App& app) {
    // A copy, so the stop signal is attached only to this updater and the registered settings stay
    // unchanged.
    auto settings = app.state<Extension>().settings;
    settings.http.stop = app.runtime().stopping();
    return rulvo_platform::updates::Updater::create(std::move(settings));
}

std::expected<void, std::string> verify_and_install(const App& app, const ReadyUpdate& ready) {
    auto updater = get_updater(app);
    if (!updater) return std::unexpected(updater.error());
    // Install runs only after verification succeeds; a verification failure is returned with its
    // own text.
    if (auto verified = updater->verify(ready.update, ready.bytes); !verified) return verified;
    return updater->install(ready.update, ready.bytes);
}

}  // namespace rulvo_desktop_lib::updater
