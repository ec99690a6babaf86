/*
 * Applies RULVO_JSON_INSTANTIATE to the daemon status, settings and signup request types.
 */
#include "rulvo_rpc/types/daemon.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::DaemonStatus);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::Settings);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::SignupRequest);
