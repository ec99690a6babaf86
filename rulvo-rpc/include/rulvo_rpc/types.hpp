#pragma once

// Every record and enumeration of the daemon protocol (module `rulvo_rpc::types`). Reading and writing them goes
// through rulvo_rpc/json/api.hpp (json::read_text, json::read_value, json::write, json::to_json).

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/types/client_info.hpp"
#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"
#include "rulvo_rpc/types/daemon.hpp"
#include "rulvo_rpc/types/doctor.hpp"
#include "rulvo_rpc/types/event.hpp"
#include "rulvo_rpc/types/keys.hpp"
#include "rulvo_rpc/types/local_ca.hpp"
#include "rulvo_rpc/types/logs.hpp"
#include "rulvo_rpc/types/registry.hpp"
#include "rulvo_rpc/types/secret_text.hpp"
#include "rulvo_rpc/types/site.hpp"
#include "rulvo_rpc/types/site_requests.hpp"
#include "rulvo_rpc/types/skills.hpp"
#include "rulvo_rpc/types/token_check.hpp"
