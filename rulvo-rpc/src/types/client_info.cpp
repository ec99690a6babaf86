/*
 * Applies RULVO_JSON_INSTANTIATE to ClientKind and ClientInfo.
 */
#include "rulvo_rpc/types/client_info.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::ClientKind);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::ClientInfo);
