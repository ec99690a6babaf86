#pragma once

// Verifying Cloudflare API tokens by their text alone: the stand-in reaches no Cloudflare account. The patterns are
// documented in `rulvo --help`.

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/types/keys.hpp"
#include "rulvo_rpc/types/token_check.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace rulvo_standin {

[[nodiscard]] std::expected<rulvo_rpc::types::TokenCheck, rulvo_rpc::error::TunnelError> verify_token(
    std::string_view token);

// `needs_scope` when the token lacks a permission, else `connected`.
[[nodiscard]] rulvo_rpc::types::AccountHealth health_of(const rulvo_rpc::types::TokenCheck& check);

// What a token may be shown as anywhere: its first four characters and an ellipsis.
[[nodiscard]] std::string token_hint(std::string_view token);

}  // namespace rulvo_standin
