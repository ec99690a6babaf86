/*
 * Maps a site status to its icon mark and decides whether an enabled site counts as down.
 */
#include "daemon/marks.hpp"

namespace rulvo_desktop_lib::daemon {

using rulvo_rpc::types::SiteStatus;

SiteMark site_mark(SiteStatus status) noexcept {
    switch (status) {
    case SiteStatus::Running: return SiteMark::running;
    case SiteStatus::AppNotRunning:
    case SiteStatus::Failed:
    case SiteStatus::RateLimited: return SiteMark::needs_attention;
    case SiteStatus::Starting:
    case SiteStatus::Stopped: return SiteMark::idle;
    }
    // Reached only for a value outside the listed enumerators, which then counts as idle.
    return SiteMark::idle;
}

bool is_down(const rulvo_rpc::types::Site& site) noexcept {
    return site.enabled && (site.status == SiteStatus::AppNotRunning || site.status == SiteStatus::Failed);
}

}  // namespace rulvo_desktop_lib::daemon
