#pragma once
// The update extension as the application holds it: its settings, registered at start-up, and the updater made
// from them on demand.
#include <expected>
#include <string>

#include "app.hpp"
#include "rulvo_platform/updates/updater.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_lib::updater {

struct Extension {
    rulvo_platform::updates::UpdaterSettings settings;
};

// The extension's defaults with the context's feed, key and version; installs go to the running executable's folder.
[[nodiscard]] Extension default_extension(const AppContext& context);

// Runs an install step through the platform's administrator prompt; the platform must outlive the settings.
[[nodiscard]] rulvo_platform::updates::Elevate elevate_with(rulvo_platform::Platform& platform);

// The updater from the registered settings, or the extension's text of why it cannot be set up.
[[nodiscard]] std::expected<rulvo_platform::updates::Updater, std::string> get_updater(const App& app);

// Checks the downloaded update's signature and installs it, or says why either step failed.
[[nodiscard]] std::expected<void, std::string> verify_and_install(const App& app, const ReadyUpdate& ready);

}  // namespace rulvo_desktop_lib::updater
