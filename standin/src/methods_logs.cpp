/*
 * Registers two log methods on the daemon. One answers once with the logbook lines that match a
 * LogQuery. The other stores the query as a logs subscription under a fresh id and replies with
 * that id. Both methods check for exactly one `query` parameter before they read the logbook.
 */
#include "daemon_impl.hpp"
#include "params.hpp"

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;

}  // namespace

void add_log_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_logs", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"query"}); !count) return reply(std::unexpected(count.error()));
        auto query = record_param<types::LogQuery>(call.params, 0, "query");
        if (!query) return reply(std::unexpected(query.error()));
        reply(answer_record(daemon.logbook.select(*query)));
    });

    // The newest `tail` matching lines first, then every new matching line as it is written.
    daemon.add("rulvo_subscribe_logs", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"query"}); !count) return reply(std::unexpected(count.error()));
        auto query = record_param<types::LogQuery>(call.params, 0, "query");
        if (!query) return reply(std::unexpected(query.error()));
        // Pre-increment gives each subscription a value one above the last one issued from the
        // shared counter.
        const auto id = ++daemon.last_subscription;
        daemon.subscriptions.emplace(id,
                                     Daemon::Impl::Subscription{call.connection, Daemon::Impl::Stream::logs, *query});
        // The id reply goes out before any backlog notification, so the client already holds the
        // id those notifications carry.
        reply(std::to_string(id));
        // When `tail` tests false, no backlog is sent, but the subscription still stands for lines
        // written later.
        if (!query->tail) return;
        // Each backlog line is sent as its own notification, in the order select returns them.
        for (const auto& line : daemon.logbook.select(*query))
            daemon.transport.send(call.connection,
                                  rpc::notification_text("rulvo_subscribe_logs", id, rulvo_rpc::json::to_json(line)));
    });
}

}  // namespace rulvo_standin
