/*
 * Instantiates the JSON codec for the site kind, status, tunnel problem and site types.
 */
#include "rulvo_rpc/types/site.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::SiteKind);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::SiteStatus);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::TunnelProblem);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::Site);
