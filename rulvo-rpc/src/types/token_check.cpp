/*
 * Instantiates the JSON codec for the TokenCheck result type.
 */
#include "rulvo_rpc/types/token_check.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::TokenCheck);
