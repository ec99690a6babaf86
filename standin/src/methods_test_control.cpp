// Methods outside the `rulvo_` namespace that let tests steer the daemon. They exist only with --test-control.

#include "daemon_impl.hpp"
#include "params.hpp"
#include "tokens.hpp"

#include <boost/json/serialize.hpp>

namespace rulvo_standin {
namespace {

using rulvo_rpc::error::TunnelError;

// Builds a JSON array by hand from the recorded calls. The comma goes before each element but the
// first, because out.size() is 1 while only the opening bracket is there. The method name is
// escaped through Boost.JSON, but call.params is inserted as stored, so it must already hold JSON
// text.
std::string call_log_json(const Daemon::Impl& daemon) {
    std::string out = "[";
    for (const auto& call : daemon.calls) {
        if (out.size() > 1) out += ',';
        out += fmt::format(R"({{"method":{},"params":{},"client":{}}})",
                           boost::json::serialize(boost::json::value(call.method)), call.params,
                           rulvo_rpc::json::to_json(call.client));
    }
    return out + "]";
}

// Reads every element of a JSON array as T with the shared readers. The first element that fails
// ends the read, and its error names the list, as in "`sites`: " followed by the reader's own
// text. Elements read before the failure are discarded.
template <class T>
std::expected<std::vector<T>, rpc::Failure> read_list(const boost::json::value& value, std::string_view name) {
    const auto* list = value.if_array();
    if (!list) return std::unexpected(rpc::invalid_params(fmt::format("`{}` must be a list", name)));
    std::vector<T> out;
    for (const auto& element : *list) {
        auto read = rulvo_rpc::json::read_value<T>(element);
        if (!read) return std::unexpected(rpc::invalid_params(fmt::format("`{}`: {}", name, read.error().to_string())));
        out.push_back(std::move(*read));
    }
    return out;
}

// Reads the accounts of test_token_accounts. id and name are required strings. zones and
// tunnel_count may be absent, but when present they must be a list and a number. Any element that
// breaks these rules fails the whole list.
std::expected<std::vector<ScriptedAccount>, rpc::Failure> read_accounts(const boost::json::value& value) {
    const auto* list = value.if_array();
    if (!list) return std::unexpected(rpc::invalid_params("`accounts` must be a list"));
    std::vector<ScriptedAccount> out;
    for (const auto& element : *list) {
        const auto* account = element.if_object();
        const auto* id = account ? account->if_contains("id") : nullptr;
        const auto* name = account ? account->if_contains("name") : nullptr;
        const auto* zones = account ? account->if_contains("zones") : nullptr;
        const auto* tunnels = account ? account->if_contains("tunnel_count") : nullptr;
        // Every shape error is reported with the same sentence that describes the expected
        // account.
        if (!id || !id->is_string() || !name || !name->is_string() || (zones && !zones->is_array()) ||
            (tunnels && !tunnels->is_number()))
            return std::unexpected(rpc::invalid_params(
                "each account is {\"id\": text, \"name\": text, \"zones\": [text], \"tunnel_count\": n}"));
        ScriptedAccount scripted;
        scripted.id = std::string(id->get_string());
        scripted.name = std::string(name->get_string());
        if (zones) {
            for (const auto& zone : zones->get_array()) {
                // A non-string zone fails the whole list, even after earlier zones of the same
                // account were read.
                if (!zone.is_string()) return std::unexpected(rpc::invalid_params("a zone is a text"));
                scripted.zones.emplace_back(zone.get_string());
            }
        }
        if (tunnels) {
            boost::system::error_code ec;
            // to_number sets ec when the number does not convert exactly to a 32-bit unsigned
            // value, for example -1 or 4294967296.
            scripted.tunnel_count = tunnels->to_number<std::uint32_t>(ec);
            if (ec) return std::unexpected(rpc::invalid_params("`tunnel_count` must fit 32 bits"));
        }
        out.push_back(std::move(scripted));
    }
    return out;
}

}  // namespace

void add_test_control_methods(Daemon::Impl& daemon) {
    // [method, TunnelError]: the next call of that method fails with the error.
    daemon.add("test_fail_next", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"method", "error"}); !count)
            return reply(std::unexpected(count.error()));
        auto method = text_param(call.params, 0, "method");
        if (!method) return reply(std::unexpected(method.error()));
        auto error = record_param<TunnelError>(call.params, 1, "error");
        if (!error) return reply(std::unexpected(error.error()));
        // A second call for the same method before its next call replaces the pending error
        // instead of queuing another one.
        daemon.fail_next.insert_or_assign(*method, *error);
        reply("null");
    });

    // [method or null, milliseconds]: answers of that method (of every method for null) wait that long; 0 ends it.
    daemon.add("test_delay", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"method", "ms"}); !count)
            return reply(std::unexpected(count.error()));
        std::string method;
        // For null, method is left default-constructed, and that is the key the delay is stored
        // under.
        if (!call.params.at(0).is_null()) {
            auto text = text_param(call.params, 0, "method");
            if (!text) return reply(std::unexpected(text.error()));
            method = *text;
        }
        // Accepts an unsigned or a non-negative signed integer; -5, 1.5 and strings are refused
        // with invalid params.
        const auto* ms = call.params.at(1).if_uint64();
        const auto* signed_ms = call.params.at(1).if_int64();
        if (!ms && !(signed_ms && *signed_ms >= 0))
            return reply(std::unexpected(rpc::invalid_params("`ms` must be a number of milliseconds")));
        const auto value = ms ? *ms : static_cast<std::uint64_t>(*signed_ms);
        // Zero removes the entry instead of storing a zero wait, so asking for 0 on a method with
        // no delay changes nothing.
        if (value == 0)
            daemon.delays.erase(method);
        else
            daemon.delays.insert_or_assign(method, std::chrono::milliseconds(value));
        reply("null");
    });

    // [event or list of events]: pushed to every event subscription exactly as given, known variant or not.
    daemon.add("test_push_event", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"events"}); !count) return reply(std::unexpected(count.error()));
        // An array is spread into one event per element, so an event that is itself a list must be
        // wrapped in another list to be pushed whole. Each event is re-serialized as given,
        // without checking it against the known variants.
        if (const auto* list = call.params.at(0).if_array()) {
            for (const auto& event : *list) daemon.emit_event(boost::json::serialize(event));
        } else {
            daemon.emit_event(boost::json::serialize(call.params.at(0)));
        }
        reply("null");
    });

    // [text]: sent verbatim as one message to every other connection, for clients that must survive garbage.
    daemon.add("test_send_raw", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"text"}); !count) return reply(std::unexpected(count.error()));
        auto text = text_param(call.params, 0, "text");
        if (!text) return reply(std::unexpected(text.error()));
        // The caller's own connection is skipped, so the test driver does not receive the text it
        // sends out.
        for (const auto& [connection, client] : daemon.clients)
            if (connection != call.connection) daemon.transport.send(connection, *text);
        reply("null");
    });

    // [{"sites": [Site], "keys": [AddKey], "settings": Settings}]: replaces what is given, as given (any status).
    daemon.add("test_seed", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"seed"}); !count) return reply(std::unexpected(count.error()));
        const auto* seed = call.params.at(0).if_object();
        if (!seed) return reply(std::unexpected(rpc::invalid_params("`seed` must be an object")));
        // All changes go into a copy, so any read or token failure below returns with daemon.state
        // untouched. Parts absent from the seed keep their current values.
        State next = daemon.state;
        if (const auto* sites = seed->if_contains("sites")) {
            auto read = read_list<rulvo_rpc::types::Site>(*sites, "sites");
            if (!read) return reply(std::unexpected(read.error()));
            next.sites = std::move(*read);
        }
        if (const auto* keys = seed->if_contains("keys")) {
            auto read = read_list<rulvo_rpc::types::AddKey>(*keys, "keys");
            if (!read) return reply(std::unexpected(read.error()));
            // A given key list replaces every saved key. Each token is checked with check_token,
            // and one refused token fails the whole seed. Only a hint of the token is stored with
            // the key, and added_at is set to the time of seeding.
            next.keys.clear();
            for (const auto& key : *read) {
                auto check = check_token(daemon, key.token.reveal());
                if (!check) return reply(std::unexpected(rpc::Failure{check.error()}));
                next.keys.push_back({.name = key.name,
                                     .added_at = now(),
                                     .token_hint = token_hint(key.token.reveal()),
                                     .check = std::move(*check)});
            }
        }
        if (const auto* settings = seed->if_contains("settings")) {
            auto read = rulvo_rpc::json::read_value<rulvo_rpc::types::Settings>(*settings);
            if (!read)
                return reply(
                    std::unexpected(rpc::invalid_params(fmt::format("`settings`: {}", read.error().to_string()))));
            next.settings = *read;
        }
        // The new state is swapped in first and the previous one is handed to keep. Once keep
        // succeeds, the generation of every site in the new state is bumped, whether it was seeded
        // or not.
        State before = std::exchange(daemon.state, std::move(next));
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        for (const auto& site : daemon.state.sites) ++daemon.site_generation[site.id];
        reply("null");
    });

    // [token, [{id, name, zones, tunnel_count}]]: that token opens these accounts with their zones; [] ends it.
    daemon.add("test_token_accounts", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"token", "accounts"}); !count)
            return reply(std::unexpected(count.error()));
        auto token = text_param(call.params, 0, "token");
        if (!token) return reply(std::unexpected(token.error()));
        auto accounts = read_accounts(call.params.at(1));
        if (!accounts) return reply(std::unexpected(accounts.error()));
        // An empty account list removes the token's entry instead of storing an empty one.
        if (accounts->empty())
            daemon.token_accounts.erase(*token);
        else
            daemon.token_accounts.insert_or_assign(*token, std::move(*accounts));
        reply("null");
    });

    // []: every `rulvo_` call so far, in order, with its parameters (tokens masked) and caller.
    daemon.add("test_calls", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(call_log_json(daemon));
    });

    // [client kind or null]: cuts every other connection (of that kind) without a closing handshake.
    daemon.add("test_drop", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"kind"}); !count) return reply(std::unexpected(count.error()));
        // null means no kind filter, so every other connection qualifies.
        std::optional<rulvo_rpc::types::ClientKind> kind;
        if (!call.params.at(0).is_null()) {
            auto read = record_param<rulvo_rpc::types::ClientKind>(call.params, 0, "kind");
            if (!read) return reply(std::unexpected(read.error()));
            kind = *read;
        }
        // Connections are collected first and dropped afterwards, so the loop over daemon.clients
        // ends before any connection is cut. The caller is never dropped. The answer is the count
        // of connections cut, as a JSON number such as 2.
        std::vector<ConnectionId> victims;
        for (const auto& [connection, client] : daemon.clients)
            if (connection != call.connection && (!kind || client.kind == *kind)) victims.push_back(connection);
        for (auto connection : victims) daemon.transport.drop(connection);
        reply(std::to_string(victims.size()));
    });
}

}  // namespace rulvo_standin
