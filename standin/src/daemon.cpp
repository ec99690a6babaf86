#include "daemon_impl.hpp"

#include "rulvo_rpc/json/api.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace rulvo_standin {
namespace {

constexpr std::size_t max_call_log = 10'000;
constexpr std::string_view stopping_event = R"({"type":"daemon_stopping"})";

// Tokens never leave the daemon, not even in the call log tests read.
std::string masked_params(const rpc::Request& request) {
    static constexpr std::string_view with_tokens[] = {"rulvo_key_verify", "rulvo_key_add", "rulvo_key_replace"};
    boost::json::array params = request.params;
    if (std::ranges::find(with_tokens, request.method) != std::end(with_tokens)) {
        for (auto& param : params) {
            if (param.is_string()) param = "<redacted>";
            if (auto* object = param.if_object(); object && object->contains("token")) (*object)["token"] = "<redacted>";
            if (auto* array = param.if_array(); array && array->size() >= 2) (*array)[1] = "<redacted>";
        }
    }
    return boost::json::serialize(params);
}

} // namespace

Daemon::Impl::Impl(Transport& transport_, DaemonConfig config_)
    : transport(transport_), config(std::move(config_)) {}

void Daemon::Impl::record_call(const rpc::Request& request, const rulvo_rpc::types::ClientInfo& client) {
    if (calls.size() == max_call_log) calls.pop_front();
    calls.push_back({request.method, masked_params(request), client});
}

void Daemon::Impl::answer(ConnectionId connection, const boost::json::value& id, const Outcome& outcome) {
    if (!clients.contains(connection)) return;
    transport.send(connection, outcome ? rpc::result_text(id, *outcome) : rpc::error_text(id, outcome.error()));
}

void Daemon::Impl::dispatch(ConnectionId connection, rpc::Request request) {
    const auto client = clients.at(connection);
    const bool test_method = !request.method.starts_with("rulvo_");
    auto handler = methods.find(request.method);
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
    if (!test_method) {
        if (auto it = delays.find(request.method); it != delays.end()) delay = it->second;
        else if (auto all = delays.find(""); all != delays.end()) delay = all->second;
    }
    Reply reply = [this, connection, id, delay](Outcome outcome) {
        if (!id) return;
        if (delay.count() == 0) return answer(connection, *id, outcome);
        transport.after(delay, [this, connection, id, outcome = std::move(outcome)] { answer(connection, *id, outcome); });
    };

    if (!test_method) {
        if (auto failure = fail_next.find(request.method); failure != fail_next.end()) {
            auto error = std::move(failure->second);
            fail_next.erase(failure);
            return reply(std::unexpected(rpc::Failure{std::move(error)}));
        }
    }
    const Call call{connection, client, request.params};
    handler->second(call, std::move(reply));
}

void Daemon::Impl::emit_event(std::string_view event_json, std::optional<ConnectionId> except) {
    for (const auto& [id, subscription] : subscriptions) {
        if (subscription.stream != Stream::events || subscription.connection == except) continue;
        transport.send(subscription.connection, rpc::notification_text("rulvo_subscribe_events", id, event_json));
    }
}

void Daemon::Impl::shut_down(std::optional<ConnectionId>) {
    if (stopping) return;
    stopping = true;
    emit_event(stopping_event);
    transport.stop();
}

Daemon::Daemon(Transport& transport, DaemonConfig config)
    : m_impl(std::make_unique<Impl>(transport, std::move(config))) {
    add_subscription_methods(*m_impl);
    add_test_control_methods(*m_impl);
}

Daemon::~Daemon() = default;

void Daemon::start() {}

void Daemon::connected(ConnectionId connection, rulvo_rpc::types::ClientInfo client) {
    m_impl->clients.insert_or_assign(connection, std::move(client));
}

void Daemon::received(ConnectionId connection, std::string_view text) {
    if (!m_impl->clients.contains(connection)) return;
    auto parsed = rpc::parse_request(text);
    if (auto* bad = std::get_if<rpc::BadRequest>(&parsed)) {
        m_impl->answer(connection, bad->id, std::unexpected(rpc::Failure{bad->error}));
        return;
    }
    m_impl->dispatch(connection, std::move(std::get<rpc::Request>(parsed)));
}

void Daemon::received_binary(ConnectionId connection) {
    m_impl->answer(connection, nullptr,
                   std::unexpected(rpc::ProtocolError{rpc::StdCode::invalid_request,
                                                      "Invalid Request: messages are JSON text"}));
}

void Daemon::disconnected(ConnectionId connection) {
    m_impl->clients.erase(connection);
    std::erase_if(m_impl->subscriptions, [&](const auto& entry) { return entry.second.connection == connection; });
}

void Daemon::note_slow_reader(ConnectionId) {}

void Daemon::shut_down() { m_impl->shut_down(std::nullopt); }

} // namespace rulvo_standin
