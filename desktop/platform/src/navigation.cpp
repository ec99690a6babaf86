/*
 * Classifies URIs for navigation. origin_of calls a URI local only when it begins with
 * page_origin, compared without case, and the origin ends right there; otherwise it is remote.
 * opens_in_system_handler tells whether a URI starts with one of four schemes that the system
 * opens instead of the view.
 */
#include "rulvo_platform/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "rulvo_platform/shell_config.hpp"

namespace rulvo_platform {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               // The cast to unsigned char is needed because std::tolower is undefined for
               // negative char values, which bytes above 0x7F give where char is signed.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

Origin origin_of(std::string_view uri) {
    if (!starts_with_ignoring_case(uri, page_origin)) return Origin::remote;
    // The origin must end where the path, query or fragment begins: "rulvo://localhost.example/" is elsewhere.
    const std::string_view rest = uri.substr(page_origin.size());
    // A URI that is exactly the page origin, with nothing after it, also counts as local.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#' ? Origin::local
                                                                                             : Origin::remote;
}

bool opens_in_system_handler(std::string_view uri) {
    static constexpr std::array<std::string_view, 4> schemes{"http://", "https://", "mailto:", "tel:"};
    return std::ranges::any_of(schemes,
                               [&](std::string_view scheme) { return starts_with_ignoring_case(uri, scheme); });
}

}  // namespace rulvo_platform
