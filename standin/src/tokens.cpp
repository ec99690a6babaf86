/*
 * Judges a Cloudflare API token by its text alone and builds the TokenCheck it earns. The part
 * before any '@' must look like a token, the words "revoked" or "noscope" in it, in any case,
 * choose a refusal or a partial set of permissions, and the part after '@' lists zones. health_of
 * and token_hint turn a check or a token into what is shown about a saved key.
 */
#include "tokens.hpp"

#include "limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace rulvo_standin {
namespace {

using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::types::Permission;

constexpr std::size_t min_length = 20;
constexpr std::size_t account_prefix = 8;

bool is_token_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::expected<rulvo_rpc::types::TokenCheck, TunnelError> verify_token(std::string_view token) {
    const auto at = token.find('@');
    const std::string_view secret = token.substr(0, at);
    // The minimum length and allowed characters apply only to the part before '@', while the
    // length limit counts the whole token, zone list included.
    if (secret.size() < min_length || characters(token) > max_token || !std::ranges::all_of(secret, is_token_char)) {
        auto error = TunnelError::make(ErrorCode::Usage, "That does not look like a Cloudflare API token");
        error.hint = "Create a token on the Cloudflare dashboard and paste it whole";
        return std::unexpected(error);
    }
    // Matching is done on the lower-cased secret, so "Revoked" and "NOSCOPE" count too.
    const std::string folded = lower(secret);
    if (folded.find("revoked") != std::string::npos) {
        auto error = TunnelError::make(ErrorCode::TokenRevoked, "Cloudflare no longer accepts this token");
        error.hint = "Create a new token and replace the key";
        return std::unexpected(error);
    }

    rulvo_rpc::types::TokenCheck check;
    const std::string prefix(secret.substr(0, account_prefix));
    check.account_id = fmt::format("acct-{}", lower(prefix));
    check.account_name = fmt::format("Account {}", prefix);
    // Without '@' the only zone is example.com; otherwise the comma list is split and lower-cased,
    // empty pieces such as the middle of "a,,b" are skipped, and the example above gives
    // example.com and shop.dev.
    std::string_view zones = at == std::string_view::npos ? std::string_view("example.com") : token.substr(at + 1);
    while (!zones.empty()) {
        const auto comma = zones.find(',');
        const std::string zone = lower(zones.substr(0, comma));
        if (!zone.empty())
            check.zones.push_back({.id = fmt::format("zone-{}", zone),
                                   .name = zone,
                                   .account = check.account_name,
                                   .account_id = check.account_id});
        if (comma == std::string_view::npos) break;
        zones.remove_prefix(comma + 1);
    }
    // A noscope token keeps the read permissions but lacks tunnel and DNS editing, which health_of
    // then reports as needs_scope.
    if (folded.find("noscope") != std::string::npos) {
        check.present = {Permission::ZoneRead, Permission::AccountSettingsRead};
        check.missing = {Permission::TunnelEdit, Permission::DnsEdit};
    } else {
        check.present = {Permission::TunnelEdit, Permission::DnsEdit, Permission::ZoneRead,
                         Permission::AccountSettingsRead};
    }
    // Each check holds one account, carrying the zone count and the same missing list.
    check.accounts.push_back({.id = check.account_id,
                              .name = check.account_name,
                              .zone_count = static_cast<std::uint32_t>(check.zones.size()),
                              .tunnel_count = 0,
                              .missing = check.missing});
    return check;
}

rulvo_rpc::types::AccountHealth health_of(const rulvo_rpc::types::TokenCheck& check) {
    return check.missing.empty() ? rulvo_rpc::types::AccountHealth::Connected
                                 : rulvo_rpc::types::AccountHealth::NeedsScope;
}

// A token shorter than four characters is shown whole before the ellipsis.
std::string token_hint(std::string_view token) { return fmt::format("{}...", token.substr(0, 4)); }

}  // namespace rulvo_standin
