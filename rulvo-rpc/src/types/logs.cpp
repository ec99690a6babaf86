/*
 * Instantiates the JSON codec for the log level, line and query types.
 */
#include "rulvo_rpc/types/logs.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::LogLevel);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::LogLine);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::LogQuery);
