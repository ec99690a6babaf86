// The event relay under load: the stand-in daemon pushes `site_changed` events at a fixed rate; the application's relay
// (on its runtime, handing each event to the main thread as the real application does) emits them to a page, and a
// bare client on the same socket reads the same events. The figures are the delay the relay adds over the bare client
// (median and p99) and how many events were lost.
//
// Usage: rulvo_relay_bench <stand-in rulvo executable>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "context.hpp"
#include "daemon/relay.hpp"
#include "daemon/state.hpp"
#include "lib/events.hpp"
#include "rulvo_platform/fake_platform.hpp"
#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/client.hpp"
#include "runtime.hpp"
#include "site_event.hpp"

namespace {

namespace asio = boost::asio;
namespace types = rulvo_rpc::types;
using Clock = std::chrono::steady_clock;
using rulvo_rpc::client::Client;

std::uint64_t sequence_of(std::string_view text) {
    const auto at = text.find("\"requests\":");
    if (at == std::string_view::npos) return 0;
    return std::strtoull(text.data() + at + 11, nullptr, 10);
}

// A future needs a result it can default-construct, which a client is not.
asio::awaitable<std::optional<Client>> connect_cli() {
    auto client = co_await rulvo_rpc::client::connect({types::ClientKind::Cli, std::nullopt});
    if (!client) {
        fmt::print(stderr, "cannot connect: {}\n", client.error().message);
        co_return std::nullopt;
    }
    co_return std::move(*client);
}

Client connect_or_die(const asio::any_io_executor& executor) {
    auto client = asio::co_spawn(executor, connect_cli(), asio::use_future).get();
    if (!client) std::exit(1);
    return *client;
}

asio::awaitable<std::string> call_log(Client client) {
    std::string method = "test_calls";
    auto answer = co_await client.call(std::move(method), std::nullopt);
    co_return answer ? *answer : std::string();
}

// How many `rulvo_subscribe_events` the daemon has been asked for so far.
std::size_t subscriptions(asio::io_context& io, const Client& client) {
    const std::string calls = asio::co_spawn(io, call_log(client), asio::use_future).get();
    std::size_t n = 0;
    for (auto at = calls.find("rulvo_subscribe_events"); at != std::string::npos;
         at = calls.find("rulvo_subscribe_events", at + 1))
        ++n;
    return n;
}

struct BareReader {
    std::mutex& lock;
    std::map<std::uint64_t, Clock::time_point>& seen;
    std::atomic<bool>& subscribed;
};

// A plain client of the same events: the reference the relay is measured against.
asio::awaitable<void> read_bare(Client client, BareReader reader) {
    auto stream = co_await rulvo_rpc::api::TunnelApiClient::subscribe_events(client);
    reader.subscribed = true;
    if (!stream) co_return;
    // Decoded as the relay decodes them, so both pay the reader's cost.
    while (auto item = co_await stream->next()) {
        const auto now = Clock::now();
        if (!*item) continue;
        const auto* changed = std::get_if<types::event::SiteChanged>(&**item);
        if (!changed) continue;
        std::lock_guard lock(reader.lock);
        reader.seen.emplace(changed->data.requests, now);
    }
}

asio::awaitable<void> relay_only(rulvo_desktop_lib::App app, Client client, std::atomic<bool>& ended) {
    co_await rulvo_desktop_lib::daemon::relay_events(std::move(app), std::move(client));
    ended = true;
}

// Events go out in ticks of one millisecond, each tick's events in one push.
asio::awaitable<void> send_events(Client sender, std::size_t per_second, std::size_t total, std::atomic<bool>& sent) {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    std::size_t next = 1;
    for (std::size_t ms = 1; next <= total; ++ms) {
        const std::size_t due = std::min(total, per_second * ms / 1000);
        if (due >= next) {
            std::string batch = "[[";
            for (; next <= due; ++next) {
                if (batch.size() > 2) batch += ',';
                batch += rulvo_bench::site_changed_json(next);
            }
            batch += "]]";
            std::string method = "test_push_event";
            auto params = std::optional<std::string>(std::move(batch));
            co_await sender.call(std::move(method), std::move(params));
        }
        tick.expires_at(start + std::chrono::milliseconds(ms));
        co_await tick.async_wait(asio::use_awaitable);
    }
    sent = true;
}

struct Figures {
    std::size_t pushed = 0;
    std::size_t bare = 0;
    std::size_t relayed = 0;
    double median_us = 0;
    double p99_us = 0;
    double max_us = 0;
    bool relay_ended = false;  // the stream ended while events were still coming: the client dropped it
};

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

Figures run_at(int per_second, std::chrono::seconds length) {
    rulvo_platform::FakePlatform platform(rulvo_desktop_lib::run::inner().shell);
    rulvo_desktop_lib::Runtime runtime;
    rulvo_desktop_lib::App app(platform, runtime, rulvo_desktop_lib::run::inner());
    app.manage<rulvo_desktop_lib::daemon::Daemon>();
    if (auto events = rulvo_desktop_lib::application_events()) events->mount(app);
    static_cast<void>(platform.run({}));
    platform.page_sends("main", rulvo_platform::Origin::local,
                        R"({"cmd":"plugin:event|listen","args":{"event":"daemon-event","handler":1}})");

    // The sender and the bare reader each on a thread of their own.
    asio::io_context sender_io;
    asio::io_context bare_io;
    auto sender_work = asio::make_work_guard(sender_io);
    auto bare_work = asio::make_work_guard(bare_io);
    std::thread sender_thread([&] { sender_io.run(); });
    std::thread bare_thread([&] { bare_io.run(); });

    const Client sender = connect_or_die(sender_io.get_executor());
    const Client bare = connect_or_die(bare_io.get_executor());
    // On the runtime, as the application connects: the relay may hold the last copy until the runtime is gone.
    const Client relayed = connect_or_die(runtime.executor());

    std::mutex bare_lock;
    std::map<std::uint64_t, Clock::time_point> bare_seen;
    std::atomic<bool> bare_subscribed = false;
    BareReader reader{bare_lock, bare_seen, bare_subscribed};
    asio::co_spawn(bare_io, read_bare(bare, reader), asio::detached);
    std::atomic<bool> relay_ended = false;
    auto relay = runtime.spawn(relay_only(app, relayed, relay_ended));
    while (!bare_subscribed || subscriptions(sender_io, sender) < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::size_t total = static_cast<std::size_t>(per_second) * static_cast<std::size_t>(length.count());
    std::atomic<bool> sent = false;
    asio::co_spawn(sender_io, send_events(sender, static_cast<std::size_t>(per_second), total, sent), asio::detached);

    // This thread is the main thread: it serves the hand-offs and notes when each event reached the page.
    std::map<std::uint64_t, Clock::time_point> relayed_seen;
    std::size_t seen = 0;
    const auto give_up = Clock::now() + length + std::chrono::seconds(30);
    while (Clock::now() < give_up) {
        platform.wait_for_posted(std::chrono::milliseconds(1));
        platform.run_pending();
        const auto now = Clock::now();
        const auto& delivered = platform.delivered_events();
        for (; seen < delivered.size(); ++seen) relayed_seen.emplace(sequence_of(delivered[seen].message), now);
        platform.clear_operations();
        if (!sent || relayed_seen.size() < total) continue;
        std::lock_guard lock(bare_lock);
        if (bare_seen.size() >= total) break;
    }

    relay.abort();
    Figures out;
    out.relay_ended = relay_ended;
    out.pushed = total;
    out.relayed = relayed_seen.size();
    std::vector<double> delays;
    {
        std::lock_guard lock(bare_lock);
        out.bare = bare_seen.size();
        for (const auto& [sequence, at] : relayed_seen) {
            const auto bare_at = bare_seen.find(sequence);
            if (bare_at == bare_seen.end()) continue;
            delays.push_back(std::chrono::duration<double, std::micro>(at - bare_at->second).count());
        }
    }
    out.median_us = percentile(delays, 0.5);
    out.p99_us = percentile(delays, 0.99);
    out.max_us = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());

    // Serve the main thread while the runtime stops: an aborted relay may be waiting for it.
    auto stopping = std::async(std::launch::async, [&] { runtime.stop(); });
    while (stopping.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        platform.wait_for_posted(std::chrono::milliseconds(5));
        platform.run_pending();
    }
    sender_work.reset();
    bare_work.reset();
    sender_io.stop();
    bare_io.stop();
    sender_thread.join();
    bare_thread.join();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: rulvo_relay_bench <stand-in rulvo executable>\n");
        return 2;
    }
    const std::filesystem::path rulvo = argv[1];
    char pattern[] = "/tmp/rulvo-relay-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path home = pattern;
    ::setenv("RULVO_HOME", home.c_str(), 1);
    const std::string start = "'" + rulvo.string() + "' daemon start --test-control >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) {
        fmt::print(stderr, "could not start {}\n", rulvo.string());
        return 1;
    }

    int status = 0;
    fmt::print("event relay: delay added over a bare client on the same socket, from the daemon to the page\n");
    for (const int rate : {1000, 20000}) {
        const auto figures = run_at(rate, std::chrono::seconds(rate == 1000 ? 5 : 3));
        fmt::print(
            "  {:>6} events/s: {} pushed, {} read by the bare client, {} relayed; added delay median {:.0f} us, "
            "p99 {:.0f} us, max {:.0f} us\n",
            rate, figures.pushed, figures.bare, figures.relayed, figures.median_us, figures.p99_us, figures.max_us);
        if (figures.relayed != figures.pushed) status = 1;
    }

    const std::string stop = "'" + rulvo.string() + "' daemon stop >/dev/null 2>&1";
    static_cast<void>(std::system(stop.c_str()));
    std::filesystem::remove_all(home);
    return status;
}
