#pragma once

// The daemon's inner state, shared by the files that implement its methods.

#include "daemon.hpp"

#include "rulvo_rpc/error.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace rulvo_standin {

struct CallRecord {
    std::string method;
    std::string params; // compact JSON, tokens masked
    rulvo_rpc::types::ClientInfo client;
};

struct Daemon::Impl {
    Impl(Transport& transport, DaemonConfig config);

    enum class Stream : std::uint8_t { events, logs };
    struct Subscription {
        ConnectionId connection = 0;
        Stream stream = Stream::events;
    };

    Transport& transport;
    DaemonConfig config;
    std::chrono::system_clock::time_point started_at = std::chrono::system_clock::now();
    bool stopping = false;

    std::map<ConnectionId, rulvo_rpc::types::ClientInfo> clients;
    std::map<std::string, Handler, std::less<>> methods;
    std::map<std::uint64_t, Subscription> subscriptions;
    std::uint64_t last_subscription = 0;

    // Test control.
    std::map<std::string, rulvo_rpc::error::TunnelError, std::less<>> fail_next;
    std::map<std::string, std::chrono::milliseconds, std::less<>> delays; // "" stands for every method
    std::deque<CallRecord> calls;

    void add(std::string name, Handler handler) { methods.insert_or_assign(std::move(name), std::move(handler)); }
    void dispatch(ConnectionId connection, rpc::Request request);
    void answer(ConnectionId connection, const boost::json::value& id, const Outcome& outcome);
    void record_call(const rpc::Request& request, const rulvo_rpc::types::ClientInfo& client);

    // Sends an event (compact JSON of an Event) to every event subscription, except those of `except`.
    void emit_event(std::string_view event_json, std::optional<ConnectionId> except = std::nullopt);
    void shut_down(std::optional<ConnectionId> asked_by);
};

// Method groups; each adds its methods to the table.
void add_subscription_methods(Daemon::Impl& daemon);
void add_test_control_methods(Daemon::Impl& daemon);

} // namespace rulvo_standin
