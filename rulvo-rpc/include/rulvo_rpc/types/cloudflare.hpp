#pragma once

// What the user's Cloudflare API keys reach. The daemon computes these; we read them and pass them on.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace rulvo_rpc::types {

// One of the four Cloudflare permission groups a key's token needs.
enum class Permission : std::uint8_t { TunnelEdit, DnsEdit, ZoneRead, AccountSettingsRead };

// One Cloudflare account a profile's token can reach. A token may reach several.
struct CloudflareAccount {
    std::string id;
    std::string name;
    std::uint32_t zone_count = 0;
    std::uint32_t tunnel_count = 0;
    std::vector<Permission> missing;

    friend bool operator==(const CloudflareAccount&, const CloudflareAccount&) = default;
};

// A Cloudflare account, by id and name.
struct CloudflareAccountRef {
    std::string id;
    std::string name;

    friend bool operator==(const CloudflareAccountRef&, const CloudflareAccountRef&) = default;
};

// One zone (domain) of an account.
struct Zone {
    std::string id;
    std::string name;
    std::string account;
    std::string account_id;

    friend bool operator==(const Zone&, const Zone&) = default;
};

// Zones of one Cloudflare account, through the first key that opens it.
struct DomainGroup {
    CloudflareAccountRef account;
    std::string key;  // the API key's name, never a token
    std::vector<Zone> zones;

    friend bool operator==(const DomainGroup&, const DomainGroup&) = default;
};

constexpr auto json_declaration(std::type_identity<Permission>) {
    using E = Permission;
    return json::enumeration<E>(module_path, "Permission", "",
                                {
                                    {E::TunnelEdit, "TunnelEdit", "tunnel_edit", "Account · Cloudflare Tunnel · Edit"},
                                    {E::DnsEdit, "DnsEdit", "dns_edit", "Zone · DNS · Edit"},
                                    {E::ZoneRead, "ZoneRead", "zone_read", "Zone · Zone · Read"},
                                    {E::AccountSettingsRead, "AccountSettingsRead", "account_settings_read",
                                     "Account · Account Settings · Read"},
                                });
}

constexpr auto json_declaration(std::type_identity<CloudflareAccount>) {
    using R = CloudflareAccount;
    return json::record<R>(module_path, "CloudflareAccount",
                           "One Cloudflare account a profile's token can reach. A token may reach several.",
                           json::field("id", &R::id), json::field("name", &R::name),
                           json::field("zone_count", &R::zone_count), json::field("tunnel_count", &R::tunnel_count),
                           json::defaulted("missing", &R::missing, "Permissions the token lacks in this account."));
}

constexpr auto json_declaration(std::type_identity<CloudflareAccountRef>) {
    using R = CloudflareAccountRef;
    return json::record<R>(module_path, "CloudflareAccountRef", "A Cloudflare account, by id and name.",
                           json::field("id", &R::id), json::field("name", &R::name));
}

constexpr auto json_declaration(std::type_identity<Zone>) {
    using R = Zone;
    return json::record<R>(module_path, "Zone", "", json::field("id", &R::id), json::field("name", &R::name),
                           json::field("account", &R::account, "Cloudflare account name."),
                           json::defaulted("account_id", &R::account_id, "Cloudflare account id."));
}

constexpr auto json_declaration(std::type_identity<DomainGroup>) {
    using R = DomainGroup;
    return json::record<R>(
        module_path, "DomainGroup", "Zones of one Cloudflare account, through the first key that opens it.",
        json::field("account", &R::account), json::field("key", &R::key), json::field("zones", &R::zones));
}

}  // namespace rulvo_rpc::types
