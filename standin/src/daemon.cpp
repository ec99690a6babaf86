/*
 * Implements the daemon's core: it turns transport events into JSON-RPC calls, routes each call to
 * a handler registered at construction, and sends the answers back through the transport. Daemon
 * forwards connect, receive and disconnect events to its Impl. The Impl keeps the connected
 * clients, the subscriptions, the in-memory state, a bounded call log, and test-control delays and
 * one-shot failures. Log lines go to the logbook and are fanned out to matching log subscribers
 * and, as events, to event subscribers. Changes are saved to state.json as they are made, and the
 * previous state is put back when a save fails.
 */
#include "daemon_impl.hpp"

#include "rulvo_rpc/json/api.hpp"

#include <fmt/format.h>
#include <boost/json/serialize.hpp>

#include <algorithm>

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;

// Once the call log is full, each new call drops the oldest, so the log holds the latest ten
// thousand.
constexpr std::size_t max_call_log = 10'000;

// Every string anywhere in the value, however it is nested.
void mask_strings(boost::json::value& value) {
    // Replaces each string value and recurses through arrays and object member values. Object
    // keys, numbers, booleans and nulls are kept, so the params keep their shape.
    if (value.is_string()) value = "<redacted>";
    if (auto* array = value.if_array())
        for (auto& element : *array) mask_strings(element);
    if (auto* object = value.if_object())
        for (auto& member : *object) mask_strings(member.value());
}

// Tokens never leave the daemon, not even in the call log tests read. A token may come in any shape a client sends,
// so nothing of those methods' strings is kept.
std::string masked_params(const rpc::Request& request) {
    static constexpr std::string_view with_tokens[] = {"rulvo_key_verify", "rulvo_key_add", "rulvo_key_replace"};
    // Works on a copy, so the handler still gets the request's own params; params of other methods
    // are logged as sent.
    boost::json::value params = request.params;
    if (std::ranges::find(with_tokens, request.method) != std::end(with_tokens)) mask_strings(params);
    return boost::json::serialize(params);
}

}  // namespace

// logbook is built from the member config, since config_ has already been moved from. This relies
// on config being initialised first, which by the language's rule means it is declared before
// logbook.
Daemon::Impl::Impl(Transport& transport_, DaemonConfig config_)
    : transport(transport_), config(std::move(config_)), logbook(config.home / "logs") {}

// Serializes the event once and sends it to every event subscriber except the given connection.
void Daemon::Impl::emit(const types::Event& event, std::optional<ConnectionId> except) {
    emit_event(rulvo_rpc::json::to_json(event), except);
}

// Logs the description tagged with the caller's client kind, then tells event subscribers other
// than the caller's own connection.
void Daemon::Impl::announce(const Call& call, std::string description) {
    log(types::LogLevel::Info, "daemon",
        fmt::format("{} ({})", description, rulvo_rpc::json::wire_string(call.client.kind)));
    emit(types::event::Action{.by = call.client, .description = std::move(description)}, call.connection);
}

void Daemon::Impl::log(types::LogLevel level, std::string source, std::string message) {
    // The line is serialized at most once, and only when some log subscriber's query matches it.
    // The same line then goes out as a Log event to event subscribers.
    const auto& line = logbook.write(level, std::move(source), std::move(message));
    std::string line_json;
    for (const auto& [id, subscription] : subscriptions) {
        if (subscription.stream != Stream::logs || !matches(subscription.query, line)) continue;
        if (line_json.empty()) line_json = rulvo_rpc::json::to_json(line);
        transport.send(subscription.connection, rpc::notification_text("rulvo_subscribe_logs", id, line_json));
    }
    emit(types::event::Log{line});
}

std::expected<void, std::string> Daemon::Impl::save() {
    // Writes the whole state to state.json; a failure is logged and also returned to the caller.
    auto saved = save_state(config.home / "state.json", state);
    if (!saved) log(types::LogLevel::Error, "daemon", saved.error());
    return saved;
}

// Callers pass a copy of the state taken before their change. If the save fails, that copy is put
// back so memory does not keep a change the disk lacks, and the caller gets an Internal error
// quoting the save failure.
std::expected<void, rpc::Failure> Daemon::Impl::keep(State before) {
    auto saved = save();
    if (saved) return {};
    state = std::move(before);
    return std::unexpected(rpc::Failure{rulvo_rpc::error::TunnelError::make(
        rulvo_rpc::error::ErrorCode::Internal, fmt::format("The change could not be saved: {}", saved.error()))});
}

types::Site* Daemon::Impl::find_site(std::string_view id) {
    auto it = std::ranges::find(state.sites, id, &types::Site::id);
    // Null when no site has the id; otherwise the pointer aims into state.sites.
    return it == state.sites.end() ? nullptr : &*it;
}

const SavedKey* Daemon::Impl::find_key(std::string_view name) const {
    auto it = std::ranges::find(state.keys, name, &SavedKey::name);
    return it == state.keys.end() ? nullptr : &*it;
}

// Builds a NotFound error, for example "No site named shop" for a site called shop.
rulvo_rpc::error::TunnelError not_found(std::string_view what, std::string_view name) {
    return rulvo_rpc::error::TunnelError::make(rulvo_rpc::error::ErrorCode::NotFound,
                                               fmt::format("No {} named {}", what, name));
}

void Daemon::Impl::record_call(const rpc::Request& request, const rulvo_rpc::types::ClientInfo& client) {
    // Drops the oldest entry first, so the log stays at max_call_log entries.
    if (calls.size() == max_call_log) calls.pop_front();
    calls.push_back({request.method, masked_params(request), client});
}

void Daemon::Impl::answer(ConnectionId connection, const boost::json::value& id, const Outcome& outcome) {
    // A connection that closed while its answer was pending, for instance behind a delay, is
    // skipped without a word.
    if (!clients.contains(connection)) return;
    transport.send(connection, outcome ? rpc::result_text(id, *outcome) : rpc::error_text(id, outcome.error()));
}

// Methods without the rulvo_ prefix are test controls. They are hidden as not found unless
// test_control is on, and they are not recorded, delayed or forced to fail.
void Daemon::Impl::dispatch(ConnectionId connection, rpc::Request request) {
    const auto client = clients.at(connection);
    const bool test_method = !request.method.starts_with("rulvo_");
    auto handler = methods.find(request.method);
    // An unknown or hidden method is answered only when the request has an id; a notification is
    // dropped.
    if (handler == methods.end() || (test_method && !config.options.test_control)) {
        if (request.id)
            answer(connection, *request.id,
                   std::unexpected(rpc::ProtocolError{rpc::StdCode::method_not_found,
                                                      fmt::format("Method not found: {}", request.method)}));
        return;
    }
    if (!test_method) record_call(request, client);

    // The answer goes back under the request's id; a notification gets none.
    auto id = request.id;
    std::chrono::milliseconds delay{0};
    // A method's own delay wins, and otherwise the catch-all entry applies.
    if (!test_method) {
        if (auto it = delays.find(request.method); it != delays.end())
            delay = it->second;
        else if (auto all = delays.find(""); all != delays.end())
            delay = all->second;
    }
    // Handlers answer through this reply. With no id nothing is sent; with a delay, the outcome is
    // moved into a callback the transport runs later.
    Reply reply = [this, connection, id, delay](Outcome outcome) {
        if (!id) return;
        if (delay.count() == 0) return answer(connection, *id, outcome);
        transport.after(delay,
                        [this, connection, id, outcome = std::move(outcome)] { answer(connection, *id, outcome); });
    };

    if (!test_method) {
        // A forced failure is one-shot: it is removed when used and answered in place of the
        // handler, which then does not run.
        if (auto failure = fail_next.find(request.method); failure != fail_next.end()) {
            auto error = std::move(failure->second);
            fail_next.erase(failure);
            return reply(std::unexpected(rpc::Failure{std::move(error)}));
        }
    }
    // Call carries the connection, client and params to the handler, which answers through reply.
    const Call call{connection, client, request.params};
    handler->second(call, std::move(reply));
}

void Daemon::Impl::emit_event(std::string_view event_json, std::optional<ConnectionId> except) {
    for (const auto& [id, subscription] : subscriptions) {
        // Skips log subscriptions and the excluded connection.
        if (subscription.stream != Stream::events || subscription.connection == except) continue;
        transport.send(subscription.connection, rpc::notification_text("rulvo_subscribe_events", id, event_json));
    }
}

void Daemon::Impl::shut_down(std::optional<ConnectionId>) {
    // Calls after the first do nothing.
    if (stopping) return;
    stopping = true;
    log(types::LogLevel::Info, "daemon", "daemon stopping");
    // Every change was saved as it was made; nobody is left to answer should this last save fail, so it is logged.
    [[maybe_unused]] auto saved = save();
    // The stopping event is sent before the transport is told to stop.
    emit(types::event::DaemonStopping{});
    transport.stop();
}

Daemon::Daemon(Transport& transport, DaemonConfig config)
    : m_impl(std::make_unique<Impl>(transport, std::move(config))) {
    add_subscription_methods(*m_impl);
    add_test_control_methods(*m_impl);
    add_site_methods(*m_impl);
    add_key_methods(*m_impl);
    add_log_methods(*m_impl);
    add_setup_methods(*m_impl);
    add_status_methods(*m_impl);
    add_skill_methods(*m_impl);
}

Daemon::~Daemon() = default;

void Daemon::start() {
    auto& daemon = *m_impl;
    auto loaded = load_state(daemon.config.home / "state.json");
    // When the state cannot be loaded, the file is moved aside to state.json.unreadable and the
    // daemon keeps its default state. The error_code overload of rename is used so that a failed
    // rename does not throw.
    if (!loaded) {
        // Keep the unreadable file for a person to look at; start empty rather than not at all.
        std::error_code ec;
        std::filesystem::rename(daemon.config.home / "state.json", daemon.config.home / "state.json.unreadable", ec);
        daemon.log(types::LogLevel::Error, "daemon", fmt::format("state not restored: {}", loaded.error()));
    } else {
        daemon.state = std::move(*loaded);
    }
    daemon.log(types::LogLevel::Info, "daemon",
               fmt::format("daemon listening on {}", daemon.config.socket_path.string()));
    const types::ClientInfo self{.kind = types::ClientKind::Daemon, .name = {}};
    for (auto& site : daemon.state.sites) {
        // Nothing runs across a restart: every site starts stopped, and those marked so come back on their own.
        const bool comes_back = site.enabled && site.auto_start;
        reset_site(site);
        // Restarted sites are credited to the daemon itself as the client.
        if (comes_back) start_site(daemon, site, self);
    }
    schedule_recheck(daemon);
}

void Daemon::connected(ConnectionId connection, rulvo_rpc::types::ClientInfo client) {
    m_impl->log(types::LogLevel::Debug, "daemon",
                fmt::format("{} client connected", rulvo_rpc::json::wire_string(client.kind)));
    // A connection id that connects again replaces the earlier client record.
    m_impl->clients.insert_or_assign(connection, std::move(client));
}

void Daemon::received(ConnectionId connection, std::string_view text) {
    // Text from a connection that was never reported as connected is ignored.
    if (!m_impl->clients.contains(connection)) return;
    auto parsed = rpc::parse_request(text);
    // A request that fails to parse is answered with its error under whatever id it carried.
    if (auto* bad = std::get_if<rpc::BadRequest>(&parsed)) {
        m_impl->answer(connection, bad->id, std::unexpected(rpc::Failure{bad->error}));
        return;
    }
    auto& request = std::get<rpc::Request>(parsed);
    // Copied before the request is moved into dispatch, so the catch below can still answer under
    // it; with no id the answer goes under null.
    const boost::json::value id = request.id.value_or(nullptr);
    // No request, however odd, may take the daemon down; a fault we did not foresee is answered, not thrown.
    try {
        m_impl->dispatch(connection, std::move(request));
    } catch (const std::exception& fault) {
        m_impl->log(types::LogLevel::Error, "daemon", fmt::format("request failed: {}", fault.what()));
        m_impl->answer(connection, id,
                       std::unexpected(rpc::ProtocolError{rpc::StdCode::internal_error, "Internal error"}));
    }
}

// Binary frames are refused under a null id, since no request id can be read from them.
void Daemon::received_binary(ConnectionId connection) {
    m_impl->answer(
        connection, nullptr,
        std::unexpected(rpc::ProtocolError{rpc::StdCode::invalid_request, "Invalid Request: messages are JSON text"}));
}

void Daemon::disconnected(ConnectionId connection) {
    m_impl->clients.erase(connection);
    // Also drops every subscription held by the connection, so emit and log no longer send to it.
    std::erase_if(m_impl->subscriptions, [&](const auto& entry) { return entry.second.connection == connection; });
}

void Daemon::note_slow_reader(ConnectionId connection) {
    m_impl->log(types::LogLevel::Warn, "daemon",
                fmt::format("dropping connection {}: it does not keep up", connection));
}

void Daemon::note_accept_failure(std::string_view why) {
    m_impl->log(types::LogLevel::Warn, "daemon", fmt::format("cannot accept connections: {}", why));
}

// Passes no connection.
void Daemon::shut_down() { m_impl->shut_down(std::nullopt); }

}  // namespace rulvo_standin
