/*
 * DaemonStatus, Settings and SignupRequest are value records compared memberwise, each with a
 * json_declaration overload naming its JSON fields against member pointers. DaemonStatus nests
 * CloudflaredInfo and a list of ClientInfo from the included headers, so its JSON shape follows
 * theirs. Settings declares usage_counts and auto_install_updates with json::defaulted and its
 * other members with json::field.
 */
#pragma once

// The daemon's overview of itself, the user's settings, and the product-updates sign-up.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/types/client_info.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_rpc::types {

// The daemon's overview of itself (answer of `rulvo_status`).
struct DaemonStatus {
    std::uint32_t protocol_version = 0;
    std::string version;
    std::uint32_t pid = 0;
    // A json::Timestamp, so its JSON form is whatever that type's codec reads and writes.
    json::Timestamp started_at;
    std::string socket;  // text as the daemon gives it, not a path
    CloudflaredInfo cloudflared;
    // The three site counters are separate fields; no total is stored, so a caller sums them
    // itself.
    std::uint32_t sites_running = 0;
    std::uint32_t sites_stopped = 0;
    std::uint32_t sites_failed = 0;
    // A vector, so the clients keep the order they arrive in, and repeated entries are not merged.
    std::vector<ClientInfo> clients;
    bool online = false;

    friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

// The user's settings, stored by the daemon.
struct Settings {
    // The member initializers give the default Settings: every switch off except usage_counts,
    // which starts true.
    bool notify_on_down = false;
    bool use_system_cloudflared = false;
    // With no value, no specific cloudflared binary is named.
    std::optional<std::filesystem::path> cloudflared_path;
    bool usage_counts = true;
    bool auto_install_updates = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The optional product-updates sign-up.
struct SignupRequest {
    std::string name;
    std::string email;
    // Kept as its own string so the exact wording travels with the request, not just a yes/no
    // flag.
    std::string consent_text;

    friend bool operator==(const SignupRequest&, const SignupRequest&) = default;
};

constexpr auto json_declaration(std::type_identity<DaemonStatus>) {
    using R = DaemonStatus;
    return json::record<R>(module_path, "DaemonStatus", "", json::field("protocol_version", &R::protocol_version),
                           json::field("version", &R::version), json::field("pid", &R::pid),
                           json::field("started_at", &R::started_at), json::field("socket", &R::socket),
                           json::field("cloudflared", &R::cloudflared), json::field("sites_running", &R::sites_running),
                           json::field("sites_stopped", &R::sites_stopped),
                           json::field("sites_failed", &R::sites_failed), json::field("clients", &R::clients),
                           json::field("online", &R::online));
}

// usage_counts passes a lambda that sets the value to true, matching its member initializer of
// true. auto_install_updates passes no such lambda, and its initializer is false.
constexpr auto json_declaration(std::type_identity<Settings>) {
    using R = Settings;
    // `usage_counts` is on unless turned off: its default is true on every road.
    return json::record<R>(
        module_path, "Settings", "",
        json::field("notify_on_down", &R::notify_on_down, "System notification when a site stops working."),
        json::field("use_system_cloudflared", &R::use_system_cloudflared,
                    "Prefer a system cloudflared over the managed one."),
        json::field("cloudflared_path", &R::cloudflared_path,
                    "A specific cloudflared to run instead (Settings › cloudflared › Change)."),
        json::defaulted("usage_counts", &R::usage_counts,
                        "\"Share anonymous usage counts\": at most one ping a day with coarse counters and no\n"
                        "identifier. On unless turned off.",
                        [](bool& value) { value = true; }),
        json::defaulted("auto_install_updates", &R::auto_install_updates,
                        "\"Install updates automatically\" (direct download of the desktop app): download a new\n"
                        "version in the background and install it when the app quits. Off unless turned on;\n"
                        "otherwise the app only offers updates."));
}

constexpr auto json_declaration(std::type_identity<SignupRequest>) {
    using R = SignupRequest;
    return json::record<R>(
        module_path, "SignupRequest",
        "The optional product-updates sign-up. Sent only when the person submits the form, never\n"
        "with usage counts.",
        json::field("name", &R::name), json::field("email", &R::email),
        json::field("consent_text", &R::consent_text, "The consent wording exactly as the form showed it."));
}

}  // namespace rulvo_rpc::types
