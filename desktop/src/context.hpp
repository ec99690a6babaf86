#pragma once
// The application context: everything the shell needs to know about the application, compiled in.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rulvo_platform/shell_config.hpp"

namespace rulvo_desktop_lib {

struct Identity {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct SecuritySettings {
    std::string content_security_policy;
    bool development_policy = false;     // none: development builds use the same policy
    bool policy_changes_allowed = true;  // the shell adds script hashes to served documents
    bool freeze_prototype = false;
    bool local_file_scheme = false;
    bool isolation_frame = false;
};

struct BuildSettings {
    std::string development_url;  // used only by a development build; the shipped build never does
    std::string frontend_dist;
};

struct BundleSettings {
    bool active = true;
    std::vector<std::string> icons;
    std::vector<std::string> external_binaries;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of a two-line minisign public-key file
};

inline constexpr std::uint32_t window_icon_size = 32;

struct AppContext {
    Identity identity;
    SecuritySettings security;
    BuildSettings build;
    BundleSettings bundle;
    UpdaterSettings updater;
    PackageInfo package;
    std::span<const std::uint8_t> default_window_icon;  // 32 x 32 RGBA, lent from program data
    rulvo_platform::ShellConfig shell;                  // windows, policy, grants and assets as the platform takes them
};

// The content security policy as configured; the shell adds script-src when it serves a document.
[[nodiscard]] std::string content_security_policy();
[[nodiscard]] std::vector<rulvo_platform::WindowDefinition> window_definitions();
[[nodiscard]] rulvo_platform::Grants window_grants();
[[nodiscard]] rulvo_platform::AssetTable embedded_assets();  // made by the asset-embedding build step
[[nodiscard]] std::span<const std::uint8_t> default_window_icon();

namespace run {
// Builds the context from constants only.
[[nodiscard]] AppContext inner();
}  // namespace run

}  // namespace rulvo_desktop_lib
