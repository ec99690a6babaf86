#include <mutex>

#include "daemon/payloads.hpp"
#include "desktop/commands.hpp"
#include "rulvo_rpc/api.hpp"
#include "runtime.hpp"

namespace rulvo_desktop_lib::desktop {

namespace {

using rulvo_rpc::api::TunnelApiClient;

// The follow's task, which exists only once the follow has its id; an abort that comes first is kept for it.
class FollowSlot {
public:
    void abort() {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_task.abort();
    }
    void hold(Task task) {
        std::lock_guard lock(m_lock);
        m_task = std::move(task);
        if (m_aborted) m_task.abort();
    }

private:
    std::mutex m_lock;
    Task m_task;
    bool m_aborted = false;
};

// Every line of the stream goes to the pages tagged with the follow's id, until the stream ends or the follow is
// stopped (dropping the stream ends the daemon's subscription).
boost::asio::awaitable<void> relay(App app, rulvo_rpc::api::Stream<rulvo_rpc::types::LogLine> stream,
                                   std::uint32_t follow) {
    while (auto item = co_await stream.next()) {
        // A line that does not read is skipped; the stream goes on.
        if (!*item) continue;
        (void)app.emit(daemon::FollowedLog{follow, std::move(**item)});
    }
}

}  // namespace

boost::asio::awaitable<std::expected<std::uint32_t, TunnelError>> logs_follow(App app, daemon::Daemon& daemon,
                                                                              rulvo_rpc::types::LogQuery query) {
    auto client = co_await daemon.client();
    if (!client) co_return std::unexpected(std::move(client.error()));
    auto stream = co_await TunnelApiClient::subscribe_logs(*client, query);
    if (!stream) co_return std::unexpected(TunnelError::from(stream.error()));

    // Registered first so that the task starts with its id; a stop that comes meanwhile still reaches it.
    auto slot = std::make_shared<FollowSlot>();
    const std::uint32_t follow = daemon.add_follow_abort([slot] { slot->abort(); });
    Runtime& runtime = app.runtime();
    slot->hold(runtime.spawn(relay(std::move(app), std::move(*stream), follow)));
    co_return follow;
}

}  // namespace rulvo_desktop_lib::desktop
