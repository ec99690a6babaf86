/*
 * Registers the subscription methods and shutdown. Subscribing hands out the next number from a
 * daemon-wide counter and records which connection and stream own it. Unsubscribing removes an
 * entry only when both the caller's connection and the named stream match, and answers true or
 * false.
 */
#include "daemon_impl.hpp"
#include "params.hpp"

namespace rulvo_standin {
namespace {

Outcome unsubscribe(Daemon::Impl& daemon, const Call& call, Daemon::Impl::Stream stream) {
    if (auto count = expect_params(call.params, {"subscription"}); !count) return std::unexpected(count.error());
    const auto* id = call.params.at(0).if_uint64();
    const auto* signed_id = call.params.at(0).if_int64();
    // Takes an unsigned or a non-negative signed integer. Any other value, such as -3, "7" or 1.5,
    // becomes 0 and is looked up as such.
    std::uint64_t value = id ? *id : signed_id && *signed_id >= 0 ? static_cast<std::uint64_t>(*signed_id) : 0;
    auto it = daemon.subscriptions.find(value);
    // A subscription made on another connection or for the other stream is left in place and
    // answered with false, the same answer as an unknown id.
    if (it == daemon.subscriptions.end() || it->second.connection != call.connection || it->second.stream != stream)
        return "false";
    daemon.subscriptions.erase(it);
    return "true";
}

}  // namespace

void add_subscription_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_subscribe_events", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        // Pre-increment, so each subscription gets an id one above the last one issued.
        const auto id = ++daemon.last_subscription;
        daemon.subscriptions.emplace(id, Daemon::Impl::Subscription{call.connection, Daemon::Impl::Stream::events, {}});
        reply(std::to_string(id));
    });
    daemon.add("rulvo_unsubscribe_events", [&daemon](const Call& call, Reply reply) {
        reply(unsubscribe(daemon, call, Daemon::Impl::Stream::events));
    });
    daemon.add("rulvo_unsubscribe_logs", [&daemon](const Call& call, Reply reply) {
        reply(unsubscribe(daemon, call, Daemon::Impl::Stream::logs));
    });
    daemon.add("rulvo_shutdown", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        // The null answer is passed to reply before shut_down runs.
        reply("null");
        daemon.shut_down(call.connection);
    });
}

}  // namespace rulvo_standin
