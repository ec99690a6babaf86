/*
 * Instantiates the JSON codec for the navigate event payload.
 */
#include "shell/navigate.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::shell::Navigate);
