/*
 * Plays a DaemonScript against one accepted test-server session, reading requests one at a time
 * until the client goes away or the script ends the connection. Settings and site requests are
 * answered from the script, or with an error object when the script leaves them empty. A
 * subscription request opens the `events-1` subscription and pushes the scripted items. After
 * that, the script either ends the subscription and keeps reading, or closes or holds the
 * connection. Any other method gets a null result.
 */
#include "scripted_daemon.hpp"

namespace rulvo_desktop_test {

namespace {

// Builds a JSON-RPC error reply that carries the request's own id, so the client matches it to the
// pending call.
std::string error_answer(const std::string& request) {
    return R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) +
           R"(,"error":{"code":-32000,"message":"refused by the test"}})";
}

}  // namespace

boost::asio::awaitable<void> play(rulvo_test::ServerSession& session, const DaemonScript& script) {
    for (;;) {
        auto request = co_await session.read();
        if (!request) co_return;
        const std::string method = rulvo_test::method_of(*request);
        // Checked before any method is handled, so `close_on` can cut off even a settings or
        // subscription request.
        if (script.close_on == method) {
            co_await session.close();
            co_return;
        }
        if (method == "rulvo_settings_get" || method == "rulvo_sites") {
            const auto& result = method == "rulvo_settings_get" ? script.settings : script.sites;
            // Awaited arguments are named: GCC 12 may destroy a temporary of an awaited expression twice.
            std::string answer = result ? rulvo_test::result_answer(*request, *result) : error_answer(*request);
            co_await session.send(std::move(answer));
        } else if (method == "rulvo_subscribe_events") {
            if (script.subscription_refused) {
                std::string refusal = error_answer(*request);
                co_await session.send(std::move(refusal));
                continue;
            }
            std::string opened = rulvo_test::result_answer(*request, R"("events-1")");
            co_await session.send(std::move(opened));
            // Each push is awaited before the next, so the items reach the client in the script's
            // order.
            for (const auto& item : script.events) {
                std::string pushed = rulvo_test::notification(R"("events-1")", item);
                co_await session.send(std::move(pushed));
            }
            if (script.after_events) script.after_events();
            // Sends an error notification on the subscription and goes back to reading, which
            // leaves the connection open and still answering requests.
            if (script.end_subscription) {
                std::string ended = R"({"jsonrpc":"2.0","method":"rulvo_event","params":{"subscription":"events-1",)"
                                    R"("error":{"code":-32000,"message":"ended by the test"}}})";
                co_await session.send(std::move(ended));
                continue;
            }
            // Either way the loop ends here, and no further requests are read on this session.
            if (script.hold) {
                co_await session.hold();
            } else {
                co_await session.close();
            }
            co_return;
        } else {
            std::string nothing = rulvo_test::result_answer(*request, "null");
            co_await session.send(std::move(nothing));
        }
    }
}

}  // namespace rulvo_desktop_test
