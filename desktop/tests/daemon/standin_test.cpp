// The supervisor against the real stand-in daemon, on the application's own runtime with the fake platform: it starts
// the daemon, stays connected, reconnects after the daemon is killed, and announces a site that stops working. The
// soak kills the daemon a hundred times while sites change and measures what the process holds.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app_fixture.hpp"
#include "binary/rulvo_binary.hpp"
#include "client_env.hpp"
#include "daemon/supervise.hpp"
#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/start.hpp"
#include "sanitizers.hpp"

namespace {

namespace asio = boost::asio;
namespace daemon = rulvo_desktop_lib::daemon;
namespace types = rulvo_rpc::types;
using namespace std::chrono_literals;
using rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::client::Client;

// The real way in, with the daemon found beside a stand-in application path in the test's folder.
class StandinConnector final : public daemon::Connector {
public:
    explicit StandinConnector(std::filesystem::path app) : m_app(std::move(app)) {}
    std::expected<std::filesystem::path, rulvo_rpc::error::TunnelError> find_daemon() override {
        return rulvo_desktop_lib::binary::rulvo_binary_beside(m_app);
    }
    asio::awaitable<Connected> connect(types::ClientInfo identity) override {
        co_return co_await rulvo_rpc::client::connect(std::move(identity));
    }
    asio::awaitable<Connected> connect_or_start(types::ClientInfo identity, std::filesystem::path rulvo) override {
        co_return co_await rulvo_rpc::client::connect_or_start(std::move(identity), std::move(rulvo));
    }

private:
    std::filesystem::path m_app;
};

// Real time, shortened: the soak needs the back-off's order, not its length.
class ScaledClock final : public daemon::Clock {
public:
    explicit ScaledClock(int divisor) : m_divisor(divisor), m_real(daemon::steady_clock()) {}
    asio::awaitable<void> sleep(std::chrono::milliseconds delay) override { co_await m_real->sleep(delay / m_divisor); }

private:
    int m_divisor;
    std::shared_ptr<daemon::Clock> m_real;
};

class LiveDaemon : public rulvo_desktop_test::AppFixture {
protected:
    LiveDaemon() : AppFixture(rulvo_desktop_lib::RuntimeOptions{}) {
        m_env.set("RULVO_HOME", (m_dir.path() / "home").string());
        // The daemon beside the application is the stand-in with its test methods and short delays.
        const auto rulvo = m_dir.path() / "rulvo";
        std::ofstream(rulvo)
            << "#!/bin/sh\n"
            << "if [ \"$1 $2\" = 'daemon start' ]; then set -- \"$@\" --test-control --delay-ms 20; fi\n"
            << "exec '" << RULVO_STANDIN_EXE << "' \"$@\"\n";
        std::filesystem::permissions(rulvo, std::filesystem::perms::owner_all);
    }

    ~LiveDaemon() override {
        m_supervisor.abort();
        // Workers may be waiting for the main thread, which is this one: keep serving it while they stop.
        auto stopping = std::async(std::launch::async, [this] { m_runtime.stop(); });
        while (stopping.wait_for(0ms) != std::future_status::ready) pump_once();
        EXPECT_EQ(run_rulvo("daemon stop"), 0);
    }

    void start_supervisor(std::shared_ptr<daemon::Clock> clock) {
        daemon::SupervisorOptions options{std::move(clock),
                                          std::make_shared<StandinConnector>(m_dir.path() / "rulvo-desktop")};
        m_supervisor = m_runtime.spawn(daemon::supervise_with(m_app, std::move(options)));
    }

    int run_rulvo(const std::string& args) {
        return std::system(("'" + (m_dir.path() / "rulvo").string() + "' " + args + " >/dev/null 2>&1").c_str());
    }

    void pump_once() {
        m_platform.run_pending();
        m_platform.wait_for_posted(10ms);
        m_platform.run_pending();
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return m_platform.run_until(done, limit);
    }

    bool connected() {
        return daemon().connection().state == daemon::ConnectionState::Connected &&
               daemon().current_client().has_value();
    }
    bool closed() {
        return daemon().connection() ==
               daemon::DaemonConnection{daemon::ConnectionState::Down, "The daemon connection closed"};
    }

    // Runs a call with the application's client on the runtime while serving the main thread.
    template <class T>
    T with_client(std::function<asio::awaitable<T>(Client)> call) {
        auto client = daemon().current_client();
        EXPECT_TRUE(client.has_value());
        if (!client) return T{};
        auto future = asio::co_spawn(m_runtime.executor(), call(*client), asio::use_future);
        EXPECT_TRUE(pump_until([&] { return future.wait_for(0ms) == std::future_status::ready; }));
        return future.get();
    }

    std::uint32_t daemon_pid() {
        return with_client<std::uint32_t>([](Client client) -> asio::awaitable<std::uint32_t> {
            auto status = co_await TunnelApiClient::status(client);
            co_return status ? status->pid : 0U;
        });
    }

    bool test_control(std::string method, std::string params) {
        return with_client<bool>([method, params](Client client) -> asio::awaitable<bool> {
            auto m = method;
            auto p = std::optional<std::string>(params);
            auto answer = co_await client.call(std::move(m), std::move(p));
            co_return answer.has_value();
        });
    }

    // Events pushed before the relay has subscribed would reach nobody; the daemon's call log says when it has.
    bool wait_subscribed() {
        return pump_until([&] {
            return with_client<bool>([](Client client) -> asio::awaitable<bool> {
                std::string method = "test_calls";
                auto calls = co_await client.call(std::move(method), std::nullopt);
                co_return calls && calls->find(R"("method":"rulvo_subscribe_events")") != std::string::npos;
            });
        });
    }

    std::size_t count_operations(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& op : m_platform.operations())
            if (op.starts_with(prefix)) ++n;
        return n;
    }

    rulvo_test::TempDir m_dir;
    rulvo_test::EnvScope m_env;
    rulvo_desktop_lib::Task m_supervisor;
};

// A loopback listener that a site can point at.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

TEST_F(LiveDaemon, StartsTheDaemonReconnectsAfterAKillAndAnnouncesASiteThatStops) {
    start_supervisor(daemon::steady_clock());
    ASSERT_TRUE(pump_until([&] { return count_operations(R"(deliver_event main {"event":"daemon-connection")") > 0; }));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(wait_subscribed());
    // The pages heard `connected` first, with no `down` before it.
    const auto first = take_timeline();
    const auto connection =
        std::ranges::find_if(first, [](const auto& l) { return l.starts_with("daemon-connection"); });
    ASSERT_NE(connection, first.end());
    EXPECT_EQ(*connection, R"(daemon-connection {"state":"connected","error":null})");

    // A site whose app runs, then stops: the daemon finds it down on its next probe.
    Listener app;
    const std::string target = "http://127.0.0.1:" + std::to_string(app.port());
    const bool started = with_client<bool>([target](Client client) -> asio::awaitable<bool> {
        types::CreateSite create{types::SiteKind::Local, std::string("web"), target, false};
        auto site = co_await TunnelApiClient::site_create(client, create);
        if (!site) co_return false;
        const std::string id = site->id;
        co_return (co_await TunnelApiClient::site_start(client, id)).has_value();
    });
    ASSERT_TRUE(started);
    ASSERT_TRUE(pump_until([&] { return daemon().strongest_mark() == daemon::SiteMark::running; }));
    app.close();
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::any_of(m_platform.operations(), [](const std::string& op) {
            return op.starts_with("deliver_events main") && op.find("app_not_running") != std::string::npos;
        });
    }));
    const auto shown = take_timeline();
    const auto notified = std::ranges::find_if(shown, [](const auto& l) { return l.starts_with("notify "); });
    ASSERT_NE(notified, shown.end());
    EXPECT_TRUE(notified->starts_with("notify web.local stopped working | Nothing answers on " + target)) << *notified;
    // The icon changed before the notification, and the pages heard of it after.
    EXPECT_EQ(*(notified - 1), tray(rulvo_desktop_lib::tray::TrayStatus::needs_attention));
    // The daemon logs the failure just before the change, so the log line may come either side of the notification.
    const auto stopped = [](const std::string& l) {
        return l.starts_with(R"(daemon-event {"type":"site_changed")") &&
               l.find("app_not_running") != std::string::npos;
    };
    EXPECT_TRUE(std::ranges::none_of(shown.begin(), notified, stopped));
    EXPECT_TRUE(std::ranges::any_of(notified + 1, shown.end(), stopped));

    // Killed: `down`, and nothing starts it again by itself; once it runs again the supervisor finds it.
    const auto pid = daemon_pid();
    ASSERT_GT(pid, 0U);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(pump_until([&] { return closed(); }));
    EXPECT_FALSE(daemon().current_client().has_value());
    ASSERT_EQ(run_rulvo("daemon start"), 0);
    ASSERT_TRUE(pump_until([&] { return connected(); }));
    EXPECT_NE(daemon_pid(), pid);
}

struct ProcessFigures {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
    std::size_t resident_kib = 0;
    std::size_t heap_in_use = 0;  // bytes the allocator has handed out and not had back
};

ProcessFigures measure() {
    ProcessFigures out;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++out.threads;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++out.descriptors;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) out.resident_kib = std::stoul(line.substr(6));
    out.heap_in_use = rulvo_test::heap_in_use();
    return out;
}

TEST_F(LiveDaemon, SoakReconnectsAfterAHundredKillsWithoutGrowing) {
    constexpr int kills = 100;
    // The allocator's and Asio's caches fill over the first few dozen connections (over 400 kills the heap stops
    // growing after about 175); what is left must stay flat.
    constexpr int warm_up = 40;
    // The fake platform keeps a record of every event a page receives and every operation; the soak measures the
    // application, so the page stops listening and the record is cleared every round.
    for (const char* event : {"daemon-connection", "daemon-event"})
        m_platform.page_sends(
            "main", rulvo_platform::Origin::local,
            std::string(R"({"cmd":"plugin:event|unlisten","args":{"event":")") + event + R"(","handler":1}})");
    start_supervisor(std::make_shared<ScaledClock>(10));
    const std::string web = R"({"id":"web","kind":"local","address":"web.local","urls":[],)"
                            R"("target":"http://127.0.0.1:1","status":"stopped","enabled":true,)"
                            R"("auto_start":false,"started_by":{"kind":"cli"},"requests":0})";
    std::string failed = web;
    failed.replace(failed.find("stopped"), 7, "failed");

    ProcessFigures before;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < kills; ++round) {
        ASSERT_TRUE(pump_until([&] { return connected(); })) << "round " << round;
        if (round == 0) {
            ASSERT_TRUE(test_control("test_seed", R"([{"sites":[)" + web + "]}]"));
        }
        if (round == warm_up) before = measure();
        ASSERT_TRUE(wait_subscribed()) << "round " << round;

        // A site changes while connected: it is relayed and announced once on this connection.
        m_platform.clear_operations();
        ASSERT_TRUE(test_control("test_push_event", R"([{"type":"site_changed","data":)" + failed + "}]"));
        ASSERT_TRUE(pump_until([&] { return count_operations("notify ") == 1; })) << "round " << round;

        const auto pid = daemon_pid();
        ASSERT_GT(pid, 0U) << "round " << round;
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(pump_until([&] { return closed(); })) << "round " << round;
        // Half the time the user starts the daemon from the app, half the time from elsewhere.
        if (round % 2 == 0) {
            daemon().wake();
        } else {
            ASSERT_EQ(run_rulvo("daemon start"), 0) << "round " << round;
        }
    }
    ASSERT_TRUE(pump_until([&] { return connected(); }));
    const ProcessFigures after = measure();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "soak: %d kills in %.1f s; threads %zu -> %zu, descriptors %zu -> %zu, resident %zu KiB -> %zu KiB, "
        "heap in use %zu -> %zu bytes\n",
        kills, seconds, before.threads, after.threads, before.descriptors, after.descriptors, before.resident_kib,
        after.resident_kib, before.heap_in_use, after.heap_in_use);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LE(after.descriptors, before.descriptors);
    // A connection, relay or client kept per round would add tens of kilobytes each round.
    EXPECT_LT(after.heap_in_use, before.heap_in_use + 128 * 1024);
    // A sanitizer's allocator keeps freed blocks in quarantine: there the resident size says nothing of leaks.
    if (!rulvo_test::under_sanitizer) {
        EXPECT_LT(after.resident_kib, before.resident_kib + 2048);
    }
}

}  // namespace
