#include "updater/extension.hpp"

#include <filesystem>
#include <system_error>

#include "log.hpp"

namespace rulvo_desktop_lib::updater {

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
    return extension;
}

std::expected<rulvo_platform::updates::Updater, std::string> get_updater(const App& app) {
    return rulvo_platform::updates::Updater::create(app.state<Extension>().settings);
}

}  // namespace rulvo_desktop_lib::updater
