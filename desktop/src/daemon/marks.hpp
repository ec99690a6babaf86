#pragma once
// What one site contributes to the status icon, and the rule that says when a site has stopped working.

#include <cstdint>

#include "rulvo_rpc/types/site.hpp"

namespace rulvo_desktop_lib::daemon {

enum class SiteMark : std::uint8_t { idle, running, needs_attention };

// From the status alone: a switched-off site that failed still needs attention.
[[nodiscard]] SiteMark site_mark(rulvo_rpc::types::SiteStatus status) noexcept;

// A site is down when it is switched on and failed or its app is not running. Rate limiting is not announced.
[[nodiscard]] bool is_down(const rulvo_rpc::types::Site& site) noexcept;

}  // namespace rulvo_desktop_lib::daemon
