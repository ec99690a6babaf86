#pragma once

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace rulvo_rpc::types {

// Which surface issued an action. Sent once per connection in the handshake.
enum class ClientKind : std::uint8_t { Desktop, Cli, Daemon };

// Who a client is: sent in the handshake header, and handed back wherever the daemon says who did something.
struct ClientInfo {
    ClientKind kind = ClientKind::Desktop;
    std::optional<std::string> name;

    friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

constexpr auto json_declaration(std::type_identity<ClientKind>) {
    return json::enumeration<ClientKind>(module_path, "ClientKind",
                                         "Which surface issued an action. Sent once per connection in the handshake.",
                                         {{ClientKind::Desktop, "Desktop", "desktop"},
                                          {ClientKind::Cli, "Cli", "cli"},
                                          {ClientKind::Daemon, "Daemon", "daemon"}});
}

constexpr auto json_declaration(std::type_identity<ClientInfo>) {
    return json::record<ClientInfo>(
        module_path, "ClientInfo", "", json::field("kind", &ClientInfo::kind),
        json::field("name", &ClientInfo::name,
                    "Free-form caller label, for example the agent named in `RULVO_CLIENT`."));
}

}  // namespace rulvo_rpc::types
