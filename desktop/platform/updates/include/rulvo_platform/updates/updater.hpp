#pragma once
// The update extension: check the feed, download and verify a release, install it into the application's folder.
// Every operation blocks; callers run them off the event loop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rulvo_platform/updates/http.hpp"
#include "rulvo_platform/updates/install.hpp"

namespace rulvo_platform::updates {

// One release the feed offers, with what the download, the check and the install need.
struct UpdateHandle {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;        // the archive's address
    std::string signature;  // base64 of the archive's minisign signature file
    friend bool operator==(const UpdateHandle&, const UpdateHandle&) = default;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in order; https only
    std::string pubkey;                  // base64 of a minisign public-key file
    std::string current_version;         // only a newer version is reported
    std::string target;                  // the manifest's platform key; empty: this build's, as platform_target()
    HttpSettings http;                   // the feed request (https only) and the download
    // The feed's manifest is small: a check that has not finished within this fails. A download instead has the
    // lowest rate of `http`, since a release may take long on a slow line.
    std::chrono::milliseconds check_deadline{30000};
    InstallSettings install;
    // Where the extension's warnings go (a download address without https); empty: the default logger.
    std::function<void(const std::string&)> warn;
};

// "linux-x86_64", "linux-aarch64": the platform entry this build takes from the manifest.
[[nodiscard]] std::string platform_target();

// The release a manifest announces for `target`, or a text saying what is wrong with it.
[[nodiscard]] std::expected<UpdateHandle, std::string> read_manifest(std::string_view json, std::string_view target);

class Updater {
public:
    // Refuses endpoints that are not https and a current version that is not a semantic version.
    [[nodiscard]] static std::expected<Updater, std::string> create(UpdaterSettings settings);

    // The first endpoint that answers decides: no update, or the release when it is newer than ours.
    [[nodiscard]] std::expected<std::optional<UpdateHandle>, std::string> check() const;
    // One GET of the archive (plain http only warns), the body kept whole, its signature checked at the end.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> download(const UpdateHandle& update,
                                                                                 const ChunkCallback& on_chunk) const;
    [[nodiscard]] std::expected<void, std::string> verify(const UpdateHandle& update,
                                                          std::span<const std::uint8_t> bytes) const;
    [[nodiscard]] std::expected<void, std::string> install(const UpdateHandle& update,
                                                           std::span<const std::uint8_t> bytes) const;

    [[nodiscard]] const UpdaterSettings& settings() const { return m_settings; }

private:
    explicit Updater(UpdaterSettings settings) : m_settings(std::move(settings)) {}
    UpdaterSettings m_settings;
};

}  // namespace rulvo_platform::updates
