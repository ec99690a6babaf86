#pragma once
// The records the application sends its pages about the daemon link: the connection status, one relayed daemon event,
// and one line of a followed log. Only ever written; nothing reads them back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/event.hpp"
#include "rulvo_rpc/types/logs.hpp"

namespace rulvo_desktop_lib::daemon {

inline constexpr std::string_view module_path = "rulvo_desktop_lib::daemon";

enum class ConnectionState : std::uint8_t { Connected, Connecting, Down };

// Connection to the daemon changed. `error` says why the link is down; it is written as null when absent.
struct DaemonConnection {
    ConnectionState state = ConnectionState::Connecting;
    std::optional<std::string> error;

    friend bool operator==(const DaemonConnection&, const DaemonConnection&) = default;
};

// One push event of the daemon, written exactly as the event itself.
struct DaemonEvent {
    rulvo_rpc::types::Event event;

    friend bool operator==(const DaemonEvent&, const DaemonEvent&) = default;
};

// One line of a followed log, with the id its follow was given.
struct FollowedLog {
    std::uint32_t follow = 0;
    rulvo_rpc::types::LogLine line;

    friend bool operator==(const FollowedLog&, const FollowedLog&) = default;
};

constexpr auto json_declaration(std::type_identity<ConnectionState>) {
    using E = ConnectionState;
    return rulvo_rpc::json::enumeration<E>(module_path, "ConnectionState", "",
                                           {{E::Connected, "Connected", "connected"},
                                            {E::Connecting, "Connecting", "connecting"},
                                            {E::Down, "Down", "down"}});
}

constexpr auto json_declaration(std::type_identity<FollowedLog>) {
    return rulvo_rpc::json::record<FollowedLog>(
        module_path, "FollowedLog", "One line from a `logs_follow` subscription.",
        rulvo_rpc::json::field("follow", &FollowedLog::follow), rulvo_rpc::json::field("line", &FollowedLog::line));
}

}  // namespace rulvo_desktop_lib::daemon

namespace rulvo_rpc::json {

template <class T>
struct Codec;

// Both keys always, `error` as null when absent: the pages read the field, they never test for it.
template <>
struct Codec<rulvo_desktop_lib::daemon::DaemonConnection> {
    static void write(std::string& out, const rulvo_desktop_lib::daemon::DaemonConnection& value);
    static TypeRef describe(TypeRegistry& registry);
};

// The one unnamed field: the pages see the event itself.
template <>
struct Codec<rulvo_desktop_lib::daemon::DaemonEvent> {
    static void write(std::string& out, const rulvo_desktop_lib::daemon::DaemonEvent& value);
    static TypeRef describe(TypeRegistry& registry);
};

}  // namespace rulvo_rpc::json
