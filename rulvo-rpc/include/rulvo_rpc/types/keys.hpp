#pragma once

// The user's saved Cloudflare API keys. A saved key is listed without its token; a token only ever travels
// towards the daemon, inside `AddKey`.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/module.hpp"
#include "rulvo_rpc/types/secret_text.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace rulvo_rpc::types {

enum class AccountHealth : std::uint8_t { Connected, NeedsScope, TokenRevoked, Unknown };

// A saved key as the daemon lists it; it has no place for a token.
struct ApiKey {
    std::string name;
    json::Timestamp added_at;
    std::vector<CloudflareAccount> accounts;
    AccountHealth health = AccountHealth::Unknown;
    std::vector<Permission> missing;

    friend bool operator==(const ApiKey&, const ApiKey&) = default;
};

// A key to save under a name (argument `request` of `key_add` and `key_replace`).
struct AddKey {
    std::string name;
    SecretText token;

    friend bool operator==(const AddKey&, const AddKey&) = default;
    // Shows the name and the mask, never the token.
    friend std::ostream& operator<<(std::ostream& out, const AddKey& key);
};

// Renames a saved key (argument `request` of `key_rename`).
struct RenameKey {
    std::string from;
    std::string to;

    friend bool operator==(const RenameKey&, const RenameKey&) = default;
};

constexpr auto json_declaration(std::type_identity<AccountHealth>) {
    using E = AccountHealth;
    return json::enumeration<E>(module_path, "AccountHealth", "",
                                {{E::Connected, "Connected", "connected"},
                                 {E::NeedsScope, "NeedsScope", "needs_scope"},
                                 {E::TokenRevoked, "TokenRevoked", "token_revoked"},
                                 {E::Unknown, "Unknown", "unknown"}});
}

constexpr auto json_declaration(std::type_identity<ApiKey>) {
    using R = ApiKey;
    return json::record<R>(module_path, "ApiKey", "", json::field("name", &R::name),
                           json::field("added_at", &R::added_at), json::field("accounts", &R::accounts),
                           json::field("health", &R::health), json::field("missing", &R::missing));
}

constexpr auto json_declaration(std::type_identity<AddKey>) {
    using R = AddKey;
    return json::record<R>(
        module_path, "AddKey", "", json::field("name", &R::name),
        json::field("token", &R::token, "Only ever sent to the daemon, stored in the OS keychain, never returned."));
}

constexpr auto json_declaration(std::type_identity<RenameKey>) {
    using R = RenameKey;
    return json::record<R>(module_path, "RenameKey",
                           "Renames a saved key; its token moves to the new name inside the keychain.",
                           json::field("from", &R::from), json::field("to", &R::to));
}

}  // namespace rulvo_rpc::types

template <>
struct fmt::formatter<rulvo_rpc::types::AddKey> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const rulvo_rpc::types::AddKey& key, Context& ctx) const {
        return fmt::format_to(ctx.out(), "AddKey {{ name: \"{}\", token: {} }}", key.name, key.token);
    }
};
