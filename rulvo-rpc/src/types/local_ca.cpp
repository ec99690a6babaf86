/*
 * Instantiates the JSON codec templates for the LocalCa type.
 */
#include "rulvo_rpc/types/local_ca.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::LocalCa);
