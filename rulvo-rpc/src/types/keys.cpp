/*
 * Instantiates the JSON codec for the account-health and API key types, and streams an AddKey
 * through its fmt formatter.
 */
#include "rulvo_rpc/types/keys.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::AccountHealth);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::ApiKey);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::AddKey);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::RenameKey);

#include <ostream>

namespace rulvo_rpc::types {

std::ostream& operator<<(std::ostream& out, const AddKey& key) { return out << fmt::format("{}", key); }

}  // namespace rulvo_rpc::types
