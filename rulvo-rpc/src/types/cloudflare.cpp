/*
 * Applies RULVO_JSON_INSTANTIATE from the codec header to each of the five permission, Cloudflare
 * account, zone and domain group types.
 */
#include "rulvo_rpc/types/cloudflare.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::Permission);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CloudflareAccount);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CloudflareAccountRef);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::Zone);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::DomainGroup);
