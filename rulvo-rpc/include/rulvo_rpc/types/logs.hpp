#pragma once

// The daemon's log lines, their level, and the filter with which a caller asks for them.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace rulvo_rpc::types {

enum class LogLevel : std::uint8_t { Debug, Info, Warn, Error };

// One line of a log as the daemon keeps it.
struct LogLine {
    json::Timestamp at;
    LogLevel level = LogLevel::Info;
    std::string source;
    std::string message;  // already redacted by the daemon

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// The filter for asking for lines or following new ones; an empty field restricts nothing.
struct LogQuery {
    std::optional<std::string> source;
    std::optional<LogLevel> level;
    std::optional<std::string> contains;
    std::optional<std::uint32_t> tail;

    friend bool operator==(const LogQuery&, const LogQuery&) = default;
};

constexpr auto json_declaration(std::type_identity<LogLevel>) {
    using E = LogLevel;
    return json::enumeration<E>(module_path, "LogLevel", "",
                                {{E::Debug, "Debug", "debug"},
                                 {E::Info, "Info", "info"},
                                 {E::Warn, "Warn", "warn"},
                                 {E::Error, "Error", "error"}});
}

constexpr auto json_declaration(std::type_identity<LogLine>) {
    using R = LogLine;
    return json::record<R>(
        module_path, "LogLine", "", json::field("at", &R::at), json::field("level", &R::level),
        json::field("source", &R::source, "Tunnel name, or `daemon`."),
        json::field("message", &R::message, "Already redacted: tokens and JWTs never leave the daemon."));
}

constexpr auto json_declaration(std::type_identity<LogQuery>) {
    using R = LogQuery;
    return json::record<R>(module_path, "LogQuery", "",
                           json::field("source", &R::source, "Tunnel name or `daemon`; all sources when absent."),
                           json::field("level", &R::level, "Minimum level."),
                           json::field("contains", &R::contains, "Case-insensitive substring."),
                           json::field("tail", &R::tail, "Newest N lines."));
}

}  // namespace rulvo_rpc::types
