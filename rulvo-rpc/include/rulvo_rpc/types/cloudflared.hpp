/*
 * Each record here is a plain value type whose defaulted operator== compares every member in turn.
 * Each type, the CloudflaredSource enumeration included, gets a constexpr json_declaration
 * overload, chosen through std::type_identity, that maps JSON names to member pointers for the
 * shared json layer. CloudflaredInfo nests the enumeration as its source field.
 */
#pragma once

// The daemon's report on the cloudflared it uses, and download progress.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace rulvo_rpc::types {

// A default-built CloudflaredInfo reports Missing, so it claims no binary until the daemon says
// otherwise.
enum class CloudflaredSource : std::uint8_t { Managed, System, Missing };

// The daemon's report on the cloudflared it uses.
struct CloudflaredInfo {
    CloudflaredSource source = CloudflaredSource::Missing;
    // path and version describe the binary in use, while system_path and system_version are held
    // apart, so a system binary can be reported alongside a managed one.
    std::optional<std::filesystem::path> path;
    std::optional<std::string> version;
    std::optional<std::filesystem::path> system_path;
    std::optional<std::string> system_version;
    bool below_minimum = false;
    std::optional<std::string> update_available;

    friend bool operator==(const CloudflaredInfo&, const CloudflaredInfo&) = default;
};

// Progress of a running download, in bytes (the daemon's cloudflared download, and our own update download).
struct DownloadProgress {
    std::uint64_t downloaded = 0;
    // total is optional; without a value no fraction downloaded/total can be formed, so callers
    // must check it before showing a percentage.
    std::optional<std::uint64_t> total;

    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

constexpr auto json_declaration(std::type_identity<CloudflaredSource>) {
    using E = CloudflaredSource;
    return json::enumeration<E>(
        module_path, "CloudflaredSource", "",
        {{E::Managed, "Managed", "managed"}, {E::System, "System", "system"}, {E::Missing, "Missing", "missing"}});
}

// Fields are listed in member order, and only system_path carries a description string.
constexpr auto json_declaration(std::type_identity<CloudflaredInfo>) {
    using R = CloudflaredInfo;
    return json::record<R>(module_path, "CloudflaredInfo", "", json::field("source", &R::source),
                           json::field("path", &R::path), json::field("version", &R::version),
                           json::field("system_path", &R::system_path,
                                       "A system binary found on this machine, even when the managed one is in use."),
                           json::field("system_version", &R::system_version),
                           json::field("below_minimum", &R::below_minimum),
                           json::field("update_available", &R::update_available));
}

constexpr auto json_declaration(std::type_identity<DownloadProgress>) {
    using R = DownloadProgress;
    return json::record<R>(module_path, "DownloadProgress", "", json::field("downloaded", &R::downloaded),
                           json::field("total", &R::total));
}

}  // namespace rulvo_rpc::types
