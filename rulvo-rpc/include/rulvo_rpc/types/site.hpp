/*
 * Site is the central record, built from SiteKind, SiteStatus, an optional TunnelProblem,
 * ClientInfo and CloudflareAccountRef. Each of these has its own json_declaration overload, so a
 * Site's JSON nests theirs. TunnelProblem reuses error::ErrorCode, so problem codes come from the
 * error module's set and not a list of their own. Every record compares memberwise through
 * defaulted operator==.
 */
#pragma once

// The daemon's record of one site, with its kind, status and problem.

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/types/client_info.hpp"
#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_rpc::types {

using json::Timestamp;

// Domain sites are the kind whose account and key fields apply.
enum class SiteKind : std::uint8_t { Local, Quick, Domain };

// A default Site is Starting even though enabled defaults to false, so the two defaults do not
// describe one consistent state.
enum class SiteStatus : std::uint8_t { Starting, Running, Stopped, AppNotRunning, Failed, RateLimited };

// Why a site is not serving, when something went wrong.
struct TunnelProblem {
    // Defaults to Internal, so a default-built problem reports an internal error.
    error::ErrorCode code = error::ErrorCode::Internal;
    std::string message;
    // With no value, the problem gives no time to retry at.
    std::optional<Timestamp> retry_at;

    friend bool operator==(const TunnelProblem&, const TunnelProblem&) = default;
};

// One local app that the daemon gives an address.
struct Site {
    std::string id;
    SiteKind kind = SiteKind::Local;
    // address is optional while urls is a plain vector. Before a quick site starts, address has no
    // value and urls can be empty.
    std::optional<std::string> address;
    std::vector<std::string> urls;
    std::string target;
    SiteStatus status = SiteStatus::Starting;
    // enabled is the requested switch and status the observed state. They are stored apart, so the
    // type allows them to disagree, for example enabled with status Failed.
    bool enabled = false;
    bool auto_start = false;
    // Optional, because only domain sites reach a Cloudflare account.
    std::optional<CloudflareAccountRef> account;
    std::optional<std::string> key;  // the API key's name, never a token
    std::optional<Timestamp> started_at;
    std::optional<TunnelProblem> problem;
    // Not optional: a default Site names a Desktop client with no name.
    ClientInfo started_by;
    // A 64-bit counter, so a long-running busy site does not wrap.
    std::uint64_t requests = 0;

    friend bool operator==(const Site&, const Site&) = default;
};

// Each entry pairs an enumerator with its name and snake_case spelling, and an optional fourth
// string describes it.
constexpr auto json_declaration(std::type_identity<SiteKind>) {
    using E = SiteKind;
    return json::enumeration<E>(
        module_path, "SiteKind", "",
        {
            {E::Local, "Local", "local", "`name.local` on this Wi-Fi, served by the built-in proxy (http and https)."},
            {E::Quick, "Quick", "quick",
             "`*.trycloudflare.com`, a random address on Cloudflare's shared quick-tunnel domain (no account)."},
            {E::Domain, "Domain", "domain", "A hostname on one of the user's Cloudflare zones."},
        });
}

// Only AppNotRunning carries a description.
constexpr auto json_declaration(std::type_identity<SiteStatus>) {
    using E = SiteStatus;
    return json::enumeration<E>(
        module_path, "SiteStatus", "",
        {
            {E::Starting, "Starting", "starting"},
            {E::Running, "Running", "running"},
            {E::Stopped, "Stopped", "stopped"},
            {E::AppNotRunning, "AppNotRunning", "app_not_running", "Connected, but nothing answers on the target."},
            {E::Failed, "Failed", "failed"},
            {E::RateLimited, "RateLimited", "rate_limited"},
        });
}

constexpr auto json_declaration(std::type_identity<TunnelProblem>) {
    using R = TunnelProblem;
    return json::record<R>(module_path, "TunnelProblem", "", json::field("code", &R::code),
                           json::field("message", &R::message), json::field("retry_at", &R::retry_at));
}

// Every member is declared with json::field, none with json::defaulted, listed in member order.
constexpr auto json_declaration(std::type_identity<Site>) {
    using R = Site;
    return json::record<R>(
        module_path, "Site", "",
        json::field("id", &R::id,
                    "Stable id: the hostname for local and domain sites, a generated name for quick ones."),
        json::field("kind", &R::kind),
        json::field("address", &R::address,
                    "Hostname people open, once known (quick sites get theirs when they start)."),
        json::field("urls", &R::urls, "Openable URLs, https first."),
        json::field("target", &R::target, "Target server, for example `http://127.0.0.1:3000`."),
        json::field("status", &R::status),
        json::field("enabled", &R::enabled, "The on/off switch: whether the site should be served."),
        json::field("auto_start", &R::auto_start, "Comes back when the daemon starts (at login)."),
        json::field("account", &R::account, "Cloudflare account of a domain site."),
        json::field("key", &R::key, "API key that reaches that account."), json::field("started_at", &R::started_at),
        json::field("problem", &R::problem), json::field("started_by", &R::started_by),
        json::field("requests", &R::requests, "Requests served since the site started."));
}

}  // namespace rulvo_rpc::types
