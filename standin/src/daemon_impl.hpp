#pragma once

// The daemon's inner state, shared by the files that implement its methods.

#include "daemon.hpp"
#include "logbook.hpp"
#include "state.hpp"

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"
#include "rulvo_rpc/types/event.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_standin {

struct CallRecord {
    std::string method;
    std::string params;  // compact JSON, tokens masked
    rulvo_rpc::types::ClientInfo client;
};

// An account with its zones that a test makes a token open.
struct ScriptedAccount {
    std::string id;
    std::string name;
    std::vector<std::string> zones;
    std::uint32_t tunnel_count = 0;
};

struct Daemon::Impl {
    Impl(Transport& transport, DaemonConfig config);

    enum class Stream : std::uint8_t { events, logs };
    struct Subscription {
        ConnectionId connection = 0;
        Stream stream = Stream::events;
        rulvo_rpc::types::LogQuery query;  // for log followers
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
    std::map<std::string, std::chrono::milliseconds, std::less<>> delays;  // "" stands for every method
    std::deque<CallRecord> calls;
    // Token text -> the accounts and zones it opens instead of the one account its text names.
    std::map<std::string, std::vector<ScriptedAccount>, std::less<>> token_accounts;

    State state;
    LogBook logbook;
    // Bumped whenever a site starts or stops, so a probe that comes back late does not overwrite a newer state.
    std::map<std::string, std::uint64_t, std::less<>> site_generation;

    void add(std::string name, Handler handler) { methods.insert_or_assign(std::move(name), std::move(handler)); }
    void dispatch(ConnectionId connection, rpc::Request request);
    void answer(ConnectionId connection, const boost::json::value& id, const Outcome& outcome);
    void record_call(const rpc::Request& request, const rulvo_rpc::types::ClientInfo& client);

    // Sends an event (compact JSON of an Event) to every event subscription, except those of `except`.
    void emit_event(std::string_view event_json, std::optional<ConnectionId> except = std::nullopt);
    void emit(const rulvo_rpc::types::Event& event, std::optional<ConnectionId> except = std::nullopt);
    // Tells the other clients what this caller did.
    void announce(const Call& call, std::string description);
    // Writes a log line and hands it to the followers and the event subscribers.
    void log(rulvo_rpc::types::LogLevel level, std::string source, std::string message);
    // Writes the state to its file; the failure is logged and returned.
    [[nodiscard]] std::expected<void, std::string> save();
    // Keeps a change made to `state` once it is saved. When it cannot be saved, `before` comes back and the failure is
    // what the call answers: no change is acknowledged that a restart would lose.
    [[nodiscard]] std::expected<void, rpc::Failure> keep(State before);

    [[nodiscard]] rulvo_rpc::types::Site* find_site(std::string_view id);
    [[nodiscard]] const SavedKey* find_key(std::string_view name) const;
    void shut_down(std::optional<ConnectionId> asked_by);
};

// Method groups; each adds its methods to the table.
void add_subscription_methods(Daemon::Impl& daemon);
void add_test_control_methods(Daemon::Impl& daemon);
void add_site_methods(Daemon::Impl& daemon);
void add_key_methods(Daemon::Impl& daemon);
void add_log_methods(Daemon::Impl& daemon);
void add_setup_methods(Daemon::Impl& daemon);
void add_status_methods(Daemon::Impl& daemon);
void add_skill_methods(Daemon::Impl& daemon);

// Site lifecycle, shared by the site methods and the restart of saved sites. Marking changes the record only; the
// change is kept (saved) before it is announced, which logs, emits and schedules the probe.
void mark_started(rulvo_rpc::types::Site& site, const rulvo_rpc::types::ClientInfo& by);
void announce_start(Daemon::Impl& daemon, const rulvo_rpc::types::Site& site);
void start_site(Daemon::Impl& daemon, rulvo_rpc::types::Site& site, const rulvo_rpc::types::ClientInfo& by);
// The stopped state without announcing it: what a saved site is when the daemon starts.
void reset_site(rulvo_rpc::types::Site& site);
void announce_stop(Daemon::Impl& daemon, const rulvo_rpc::types::Site& site, bool was_active);
[[nodiscard]] bool is_active(const rulvo_rpc::types::Site& site);
// Probes running sites again every few delay units.
void schedule_recheck(Daemon::Impl& daemon);

// The cloudflared in use, from the saved state, the settings and the system's PATH.
[[nodiscard]] rulvo_rpc::types::CloudflaredInfo cloudflared_info(const Daemon::Impl& daemon);

// Answers a record as its compact JSON.
template <class T>
[[nodiscard]] Outcome answer_record(const T& record) {
    return rulvo_rpc::json::to_json(record);
}

// Verifies a token by its text, with the accounts a test gave it, if any.
[[nodiscard]] std::expected<rulvo_rpc::types::TokenCheck, rulvo_rpc::error::TunnelError> check_token(
    const Daemon::Impl& daemon, std::string_view token);

[[nodiscard]] rulvo_rpc::error::TunnelError not_found(std::string_view what, std::string_view name);

}  // namespace rulvo_standin
