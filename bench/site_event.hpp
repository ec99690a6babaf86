#pragma once
// The `site_changed` event the benchmarks send: a full site record, its request count free to carry a number.
#include <cstdint>
#include <string>

#include "rulvo_rpc/api.hpp"

namespace rulvo_bench {

inline std::string site_changed_json(std::uint64_t requests) {
    namespace types = rulvo_rpc::types;
    types::Site site;
    site.id = "shop";
    site.kind = types::SiteKind::Quick;
    site.address = "shop";
    site.urls = {"https://random-words-here.trycloudflare.com", "http://shop.local"};
    site.target = "http://localhost:3000";
    site.status = types::SiteStatus::Running;
    site.enabled = true;
    site.requests = requests;
    return rulvo_rpc::json::to_json(types::Event(types::event::SiteChanged{site}));
}

}  // namespace rulvo_bench
