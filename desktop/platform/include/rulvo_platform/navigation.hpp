#pragma once
// Where the application's web views may go. They show the application's own pages only: a page from
// anywhere else would get the page bridge.
#include <string>
#include <string_view>

#include "rulvo_platform/grants.hpp"

namespace rulvo_platform {

enum class NavigationTarget { this_view, new_window };

// A navigation a web view is about to make, as the backend sees it.
struct NavigationRequest {
    std::string uri;
    NavigationTarget target = NavigationTarget::this_view;
    bool link_click = false;    // a click on a link, rather than a script, a form or a reload
    unsigned mouse_button = 0;  // 1 primary, 2 middle, 3 secondary; 0 for none
    bool meta_or_alt = false;   // Meta (Super) or Alt was held
};

enum class NavigationDecision { allow, refuse };

// Local for the application's own pages ("rulvo://localhost/..."), remote for every other address.
[[nodiscard]] Origin origin_of(std::string_view uri);

// Whether a link to `uri` belongs in the system's default handler: the web schemes, mailto: and tel:.
[[nodiscard]] bool opens_in_system_handler(std::string_view uri);

}  // namespace rulvo_platform
