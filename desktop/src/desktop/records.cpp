/*
 * Instantiates the JSON codec for the edition, the link state and the link record.
 */
#include "desktop/records.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::desktop::Edition);
RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::desktop::CliState);
RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::desktop::CliInstall);
