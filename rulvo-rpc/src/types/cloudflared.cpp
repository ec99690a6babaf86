/*
 * Applies RULVO_JSON_INSTANTIATE to the cloudflared source, info and download progress types.
 */
#include "rulvo_rpc/types/cloudflared.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CloudflaredSource);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::CloudflaredInfo);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::DownloadProgress);
