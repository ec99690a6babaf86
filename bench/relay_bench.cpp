// The event relay under load: the stand-in daemon pushes `site_changed` events at a fixed rate; the application's
// supervisor (on its runtime, handing the events to the main thread in batches as the real application does) relays
// them to a page, and a bare client on the same socket reads the same events. The figures are the delay the relay adds
// over the bare client (median and p99), how many events reached the page, and, where some did not, whether the
// application reconnected and fetched the sites anew, so that the page is not left stale.
//
// Usage: rulvo_relay_bench <stand-in rulvo executable> [idle|loaded]   the figures, with the aims of that condition
//        rulvo_relay_bench push <events per second> <seconds>          pushes events to the daemon at RULVO_HOME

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
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app.hpp"
#include "context.hpp"
#include "daemon/clock.hpp"
#include "daemon/state.hpp"
#include "daemon/supervise.hpp"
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

asio::awaitable<std::string> call_daemon(Client client, std::string method, std::optional<std::string> params) {
    auto answer = co_await client.call(std::move(method), std::move(params));
    co_return answer ? *answer : std::string();
}

// How many calls of `method` the daemon has had so far.
std::size_t calls_of(asio::io_context& io, const Client& client, std::string_view method) {
    const std::string calls =
        asio::co_spawn(io, call_daemon(client, "test_calls", std::nullopt), asio::use_future).get();
    std::size_t n = 0;
    for (auto at = calls.find(method); at != std::string::npos; at = calls.find(method, at + 1)) ++n;
    return n;
}

// The daemon already runs: every attempt only connects.
class BenchConnector final : public rulvo_desktop_lib::daemon::Connector {
public:
    std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() override {
        return std::filesystem::path("rulvo");
    }
    asio::awaitable<Connected> connect(types::ClientInfo identity) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
    asio::awaitable<Connected> connect_or_start(types::ClientInfo identity, std::filesystem::path) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
};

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
    std::size_t reconnections = 0;  // "connected" reports after the first
    std::size_t refetches = 0;      // site lists fetched after the first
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
    for (const char* event : {"daemon-event", "daemon-connection"})
        platform.page_sends(
            "main", rulvo_platform::Origin::local,
            std::string(R"({"cmd":"plugin:event|listen","args":{"event":")") + event + R"(","handler":1}})");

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

    std::mutex bare_lock;
    std::map<std::uint64_t, Clock::time_point> bare_seen;
    std::atomic<bool> bare_subscribed = false;
    BareReader reader{bare_lock, bare_seen, bare_subscribed};
    asio::co_spawn(bare_io, read_bare(bare, reader), asio::detached);
    const std::size_t sites_before = calls_of(sender_io, sender, "rulvo_sites");
    auto supervisor = runtime.spawn(rulvo_desktop_lib::daemon::supervise_with(
        app, {rulvo_desktop_lib::daemon::steady_clock(), std::make_shared<BenchConnector>()}));
    while (!bare_subscribed || calls_of(sender_io, sender, "rulvo_subscribe_events") < 2) {
        platform.wait_for_posted(std::chrono::milliseconds(5));
        platform.run_pending();
    }
    // The daemon notes a subscription before it serves it: the count starts once a probe has reached the page.
    const auto reached = [&] {
        const auto& delivered = platform.delivered_events();
        return std::ranges::any_of(delivered,
                                   [](const auto& d) { return d.message.find("keys_changed") != d.message.npos; });
    };
    while (!reached()) {
        asio::co_spawn(sender_io, call_daemon(sender, "test_push_event", R"([{"type":"keys_changed"}])"),
                       asio::use_future)
            .get();
        platform.wait_for_posted(std::chrono::milliseconds(20));
        platform.run_pending();
    }

    const std::size_t total = static_cast<std::size_t>(per_second) * static_cast<std::size_t>(length.count());
    std::atomic<bool> sent = false;
    asio::co_spawn(sender_io, send_events(sender, static_cast<std::size_t>(per_second), total, sent), asio::detached);

    // This thread is the main thread: it serves the hand-offs and notes when each event reached the page.
    std::map<std::uint64_t, Clock::time_point> relayed_seen;
    std::size_t seen = 0;
    std::size_t connected_reports = 0;
    Clock::time_point settled_at{};
    const auto give_up = Clock::now() + length + std::chrono::seconds(30);
    while (Clock::now() < give_up) {
        platform.wait_for_posted(std::chrono::milliseconds(1));
        platform.run_pending();
        const auto now = Clock::now();
        const auto& delivered = platform.delivered_events();
        for (; seen < delivered.size(); ++seen) {
            const std::string& message = delivered[seen].message;
            if (message.find(R"("state":"connected")") != std::string::npos) ++connected_reports;
            if (message.find(R"("type":"site_changed")") != std::string::npos)
                relayed_seen.emplace(sequence_of(message), now);
        }
        platform.clear_operations();
        if (!sent) continue;
        {
            std::lock_guard lock(bare_lock);
            if (bare_seen.size() < total) continue;
        }
        // All relayed, or some lost and the application back with a fresh site list: nothing more will come.
        if (relayed_seen.size() >= total) break;
        if (connected_reports > 1 && calls_of(sender_io, sender, "rulvo_sites") > sites_before + 1) {
            if (settled_at == Clock::time_point{}) settled_at = now;
            if (now - settled_at > std::chrono::seconds(1)) break;
        }
    }

    supervisor.abort();
    Figures out;
    out.reconnections = connected_reports > 0 ? connected_reports - 1 : 0;
    const std::size_t sites_fetched = calls_of(sender_io, sender, "rulvo_sites") - sites_before;
    out.refetches = sites_fetched > 0 ? sites_fetched - 1 : 0;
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

// Pushes at the given rate to the daemon that RULVO_HOME names, for the memory figure of the real application.
int push(int per_second, int seconds) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread thread([&] { io.run(); });
    const Client sender = connect_or_die(io.get_executor());
    std::atomic<bool> sent = false;
    const std::size_t total = static_cast<std::size_t>(per_second) * static_cast<std::size_t>(seconds);
    asio::co_spawn(io, send_events(sender, static_cast<std::size_t>(per_second), total, sent), asio::detached);
    while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    work.reset();
    io.stop();
    thread.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "push") return push(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc < 2) {
        fmt::print(stderr, "usage: rulvo_relay_bench <stand-in rulvo executable> [idle|loaded]\n");
        return 2;
    }
    const std::filesystem::path rulvo = argv[1];
    const bool loaded = argc > 2 && std::string_view(argv[2]) == "loaded";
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
    const double aim_p99_ms = loaded ? 5 : 1;
    // Both figures are printed whatever the first gives.
    const auto slow = run_at(1000, std::chrono::seconds(5));
    const bool delay_met = slow.relayed == slow.pushed && slow.p99_us <= aim_p99_ms * 1000;
    fmt::print(
        "  added delay at 1,000 events/s: p99 {:.2f} ms (aim {:.0f} ms): {}; median {:.2f} ms, max {:.2f} ms, "
        "{} of {} relayed\n",
        slow.p99_us / 1000, aim_p99_ms, delay_met ? "met" : "MISSED", slow.median_us / 1000, slow.max_us / 1000,
        slow.relayed, slow.pushed);
    if (!delay_met) status = 1;

    const auto flood = run_at(20000, std::chrono::seconds(3));
    const bool all = flood.relayed == flood.pushed;
    const bool recovered = flood.reconnections > 0 && flood.refetches > 0;
    fmt::print(
        "  events relayed at 20,000 events/s: {} of {} (bare client {}), {} reconnection(s), {} refetch(es) "
        "(aim all, or a reconnection and refetch): {}\n",
        flood.relayed, flood.pushed, flood.bare, flood.reconnections, flood.refetches,
        all         ? "met (all)"
        : recovered ? "met (reconnected and refetched)"
                    : "MISSED");
    if (!all && !recovered) status = 1;

    const std::string stop = "'" + rulvo.string() + "' daemon stop >/dev/null 2>&1";
    static_cast<void>(std::system(stop.c_str()));
    std::filesystem::remove_all(home);
    return status;
}
