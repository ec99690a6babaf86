/*
 * Runs a Daemon over a FakeTransport in a throwaway home folder and drives it with JSON-RPC texts
 * as a client would send them. Harness builds and starts the daemon in its constructor. connect
 * then hands out connection ids. call turns a method and params into a request text, and raw feeds
 * that text to the daemon and looks for the answer only among the messages the transport recorded
 * for that connection after the call began. items keeps a per-connection cursor into the same
 * record, so each notification is handed out once, and events_of filters what items returns.
 */
#pragma once

// A daemon on a fake transport in a temporary home folder, driven by JSON-RPC texts as a client would send them.

#include "daemon.hpp"
#include "fake_transport.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rulvo_standin::testing {

// Owns one unique folder under the system temp directory and deletes it with everything inside
// when destroyed; copying is deleted so only one owner ever removes it.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rulvo-standin-XXXXXX").string();
        // mkdtemp fills in the trailing Xs of the buffer in place, which is why the pattern is a
        // mutable string and not a literal.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempHome() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct Harness {
    // The options take the shared delay before the daemon is built, and the socket path is the
    // same home/run/rulvo.sock layout the real executable uses.
    explicit Harness(const std::filesystem::path& home_, bool test_control = true) : home(home_) {
        Options options;
        options.test_control = test_control;
        options.delay = delay;
        daemon = std::make_unique<Daemon>(
            transport, DaemonConfig{.home = home, .socket_path = home / "run" / "rulvo.sock", .options = options});
        daemon->start();
    }

    ConnectionId connect(rulvo_rpc::types::ClientKind kind = rulvo_rpc::types::ClientKind::Desktop) {
        // Pre-increment makes the first connection id 1, so 0 is never handed out.
        const ConnectionId id = ++last_connection;
        daemon->connected(id, {.kind = kind, .name = {}});
        return id;
    }

    // The answer object to this request.
    boost::json::object call(ConnectionId connection, std::string_view method, boost::json::array params = {}) {
        // Request ids are counted apart from connection ids and also start at 1.
        const auto id = ++last_request;
        boost::json::object request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        // Params are left out of the request entirely when empty, rather than sent as an empty
        // array.
        if (!params.empty()) request["params"] = std::move(params);
        return raw(connection, boost::json::serialize(request), id);
    }

    // The answer to a raw text, found by id (or the first answer when `id` is null).
    boost::json::object raw(ConnectionId connection, const std::string& text, boost::json::value id = nullptr) {
        // Counting what was already sent keeps answers to earlier requests from being taken for
        // this one.
        const auto before = transport.sent[connection].size();
        daemon->received(connection, text);
        const auto& sent = transport.sent[connection];
        for (auto i = before; i < sent.size(); ++i) {
            auto message = boost::json::parse(sent[i]).as_object();
            // Only messages carrying an id are answers; notifications have none. A null id takes
            // the first answer, which suits raw texts whose id is unknown or unreadable to the
            // daemon.
            if (message.contains("id") && (id.is_null() || message["id"] == id)) return message;
        }
        // ADD_FAILURE marks the test failed but lets it go on, so callers get an empty object
        // instead of an abort.
        ADD_FAILURE() << "no answer to " << text;
        return {};
    }

    boost::json::value result(ConnectionId connection, std::string_view method, boost::json::array params = {}) {
        auto answer = call(connection, method, std::move(params));
        EXPECT_TRUE(answer.contains("result")) << boost::json::serialize(answer);
        // When the answer has no result, operator[] inserts and returns null, so the test
        // continues after the failed expectation.
        return answer["result"];
    }

    // The `data` of a domain failure, or of nothing when the call did not fail that way.
    boost::json::object failure(ConnectionId connection, std::string_view method, boost::json::array params = {}) {
        auto answer = call(connection, method, std::move(params));
        const auto* error = answer.if_contains("error");
        // A domain failure is an error that carries data; a protocol error without data counts as
        // not failing that way.
        if (!error || !error->as_object().contains("data")) {
            ADD_FAILURE() << "expected a domain failure, got " << boost::json::serialize(answer);
            return {};
        }
        return error->as_object().at("data").as_object();
    }

    // Installing answers only after the simulated download.
    void install_cloudflared(ConnectionId connection) {
        daemon->received(connection, R"({"jsonrpc":"2.0","id":"install","method":"rulvo_cloudflared_install"})");
        // Moving the fake clock seven delays ahead lets the simulated download finish; the answer
        // under id "install" stays unread in the transport record.
        transport.advance(delay * 7);
    }

    // Items of one subscription stream that arrived since the last look, in order.
    std::vector<boost::json::value> items(ConnectionId connection, std::string_view stream = "rulvo_subscribe_events") {
        std::vector<boost::json::value> out;
        auto& sent = transport.sent[connection];
        // The map starts a new connection's cursor at 0; the cursor passes over answers too, which
        // raw does not rely on since it keeps its own starting index.
        auto& seen = cursor[connection];
        for (; seen < sent.size(); ++seen) {
            auto message = boost::json::parse(sent[seen]).as_object();
            // Answers and notifications of other streams are skipped but still consumed, so a
            // later look never returns them.
            if (message.contains("id") || message["method"] != boost::json::value(stream)) continue;
            out.push_back(message["params"].as_object()["result"]);
        }
        return out;
    }

    // The events of the given type since the last look.
    std::vector<boost::json::value> events_of(ConnectionId connection, std::string_view type) {
        std::vector<boost::json::value> out;
        // Because items advances the cursor, events of other types seen here are gone for later
        // calls.
        for (auto& event : items(connection))
            if (event.as_object()["type"] == boost::json::value(type))
                out.push_back(event.as_object().contains("data") ? event.as_object()["data"] : nullptr);
        return out;
    }

    // One delay serves both the daemon's options and the clock step in install_cloudflared.
    static constexpr std::chrono::milliseconds delay{100};
    std::filesystem::path home;
    FakeTransport transport;
    std::unique_ptr<Daemon> daemon;
    ConnectionId last_connection = 0;
    std::int64_t last_request = 0;
    std::map<ConnectionId, std::size_t> cursor;
};

inline boost::json::array params(std::initializer_list<boost::json::value_ref> values) {
    return boost::json::array(values);
}

}  // namespace rulvo_standin::testing
