#pragma once
// What the platform layer needs of the application's compiled configuration.
#include <optional>
#include <string>
#include <vector>

#include "rulvo_platform/assets.hpp"
#include "rulvo_platform/grants.hpp"
#include "rulvo_platform/types.hpp"
#include "rulvo_platform/window.hpp"

namespace rulvo_platform {

struct ShellConfig {
    std::string identifier;  // names the per-user folders: web view data, window state, autostart entry
    std::string product_name;
    std::vector<WindowDefinition> windows;  // created in this order when the loop is ready
    std::string content_security_policy;
    Grants grants;
    AssetTable assets;
    std::optional<Icon> default_window_icon;
    bool developer_tools = false;  // never on in a release build
};

// The page scheme; pages load from "rulvo://localhost/...".
inline constexpr std::string_view page_scheme = "rulvo";
inline constexpr std::string_view page_origin = "rulvo://localhost";

}  // namespace rulvo_platform
