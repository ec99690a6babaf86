#pragma once

// The daemon's verdict on a token that the user typed but has not stored. The token is not part of it.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <string>
#include <vector>

namespace rulvo_rpc::types {

struct TokenCheck {
    std::string account_id;
    std::string account_name;
    std::vector<Zone> zones;
    std::vector<Permission> present;
    std::vector<Permission> missing;
    std::vector<CloudflareAccount> accounts;

    friend bool operator==(const TokenCheck&, const TokenCheck&) = default;
};

constexpr auto json_declaration(std::type_identity<TokenCheck>) {
    using R = TokenCheck;
    return json::record<R>(module_path, "TokenCheck", "", json::field("account_id", &R::account_id),
                           json::field("account_name", &R::account_name), json::field("zones", &R::zones),
                           json::field("present", &R::present), json::field("missing", &R::missing),
                           json::defaulted("accounts", &R::accounts));
}

}  // namespace rulvo_rpc::types
