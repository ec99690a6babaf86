/*
 * LocalCa is a single value record with one json_declaration overload. Only created and trusted
 * always hold a value. The certificate path, both ports and the LAN address are optional, so each
 * can be absent on its own.
 */
#pragma once

// The daemon's report on its local certificate authority and its proxy.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace rulvo_rpc::types {

// A default LocalCa is neither created nor trusted and holds no path, ports or address.
struct LocalCa {
    bool created = false;
    bool trusted = false;
    std::optional<std::filesystem::path> cert_path;
    // Ports fit uint16_t (0 to 65535); http and https are held apart because either may be
    // missing.
    std::optional<std::uint16_t> http_port;
    std::optional<std::uint16_t> https_port;
    std::optional<std::string> lan_ip;  // text as the daemon sent it, not parsed as an address

    friend bool operator==(const LocalCa&, const LocalCa&) = default;
};

constexpr auto json_declaration(std::type_identity<LocalCa>) {
    using R = LocalCa;
    return json::record<R>(
        module_path, "LocalCa", "",
        json::field("created", &R::created, "The local certificate authority exists on disk."),
        json::field("trusted", &R::trusted,
                    "This computer trusts it, so `https://name.local` opens without a warning."),
        json::field("cert_path", &R::cert_path),
        json::field("http_port", &R::http_port, "Ports the proxy listens on (80 and 443 when allowed)."),
        json::field("https_port", &R::https_port),
        json::field("lan_ip", &R::lan_ip, "Address phones on this Wi-Fi reach."));
}

}  // namespace rulvo_rpc::types
