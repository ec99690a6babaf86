#pragma once

// Site requests from the front end, and the daemon's target checks and listening ports.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"
#include "rulvo_rpc/types/site.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace rulvo_rpc::types {

// The request to create a site (argument `request` of `site_create`).
struct CreateSite {
    SiteKind kind = SiteKind::Local;
    std::optional<std::string> name;
    std::string target;
    bool auto_start = false;

    friend bool operator==(const CreateSite&, const CreateSite&) = default;
};

// A partial change of an existing site (argument `update` of `site_update`).
struct UpdateSite {
    std::optional<std::string> target;
    std::optional<bool> auto_start;

    friend bool operator==(const UpdateSite&, const UpdateSite&) = default;
};

// The daemon's verdict on a target.
struct TargetCheck {
    bool reachable = false;
    std::string message;

    friend bool operator==(const TargetCheck&, const TargetCheck&) = default;
};

// One port on which something listens on this computer.
struct ListeningPort {
    std::uint16_t port = 0;
    std::optional<std::string> process;

    friend bool operator==(const ListeningPort&, const ListeningPort&) = default;
};

constexpr auto json_declaration(std::type_identity<CreateSite>) {
    using R = CreateSite;
    return json::record<R>(
        module_path, "CreateSite", "", json::field("kind", &R::kind),
        json::field("name", &R::name, "Local: the name before `.local`. Domain: the full hostname. Quick: unused."),
        json::field("target", &R::target, "Port (`3000`), `host:port`, or URL (`https://127.0.0.1:8443`)."),
        json::defaulted("auto_start", &R::auto_start));
}

constexpr auto json_declaration(std::type_identity<UpdateSite>) {
    using R = UpdateSite;
    return json::record<R>(module_path, "UpdateSite", "", json::field("target", &R::target),
                           json::field("auto_start", &R::auto_start));
}

constexpr auto json_declaration(std::type_identity<TargetCheck>) {
    using R = TargetCheck;
    return json::record<R>(module_path, "TargetCheck", "", json::field("reachable", &R::reachable),
                           json::field("message", &R::message));
}

constexpr auto json_declaration(std::type_identity<ListeningPort>) {
    using R = ListeningPort;
    return json::record<R>(module_path, "ListeningPort", "", json::field("port", &R::port),
                           json::field("process", &R::process));
}

}  // namespace rulvo_rpc::types
