/*
 * Instantiates the JSON codec for the site create, update, target check and listening port types.
 */
#include "rulvo_rpc/types/site_requests.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CreateSite);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::UpdateSite);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::TargetCheck);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::ListeningPort);
