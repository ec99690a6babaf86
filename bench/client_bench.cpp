// Round trip of `rulvo_status` over the WebSocket JSON-RPC client against the test server, next to a raw Unix-socket
// echo of the same bytes in the same run; and push events decoded per second from one subscription.

#include "../rulvo-rpc/tests/client_test_server.hpp"
#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "site_event.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <sched.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace types = rulvo_rpc::types;
using rulvo_rpc::api::TunnelApiClient;
using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;
// Awaiting with this gives an (error_code, result) pair instead of throwing, so the echo session
// and accept loop end quietly when the peer closes or accept fails.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The first block warms up and is not counted.
constexpr int blocks = 11;
// With 11 blocks and the first discarded, each kind of round trip is timed (11 - 1) * 2000 =
// 20,000 times, the count printed at the end.
constexpr int block_size = 2000;
// Also sizes the client's notification buffer in connect, to 100,001.
constexpr int notifications = 100000;

// A daemon status of a realistic size.
std::string status_json() {
    // Serialized once; the same text is the result of every answer in both measurements, so raw
    // and client carry equal bytes.
    types::DaemonStatus status;
    status.protocol_version = 3;
    status.version = "0.9.4";
    status.pid = 4242;
    status.socket = "/home/user/.config/rulvo/run/rulvo.sock";
    status.cloudflared.source = types::CloudflaredSource::Managed;
    status.cloudflared.path = "/home/user/.config/rulvo/bin/cloudflared";
    status.cloudflared.version = "2025.1.0";
    status.sites_running = 3;
    status.sites_stopped = 2;
    status.clients = {types::ClientInfo{types::ClientKind::Desktop, std::nullopt},
                      types::ClientInfo{types::ClientKind::Cli, std::string("claude-code")}};
    status.online = true;
    return rulvo_rpc::json::to_json(status);
}

// The request id without a JSON parser, so the server side costs next to nothing in either measurement.
std::string id_of(const std::string& request) {
    // The key "\"id\": is five characters, so start lands on the value's first character: for
    // {"jsonrpc":"2.0","id":123456,"method":"rulvo_status"} the value runs to the next ',' and
    // gives "123456". The text is kept as it stands, so a string id keeps its quotes.
    const auto start = request.find("\"id\":") + 5;
    return request.substr(start, request.find_first_of(",}", start) - start);
}

// Splices the id and the result text without escaping; result must already be JSON, as "1" is for
// the subscription answer.
std::string answer(const std::string& request, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":)" + id_of(request) + R"(,"result":)" + result + "}";
}

struct Figures {
    double median_us = 0;
    double mean_us = 0;
};

// Taken by value, so the sort leaves the caller's vector alone. The median is the element at size
// / 2, the upper middle for an even count: index 10,000 of 20,000.
Figures summarize(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (const double s : samples) total += s;
    return {samples[samples.size() / 2], total / static_cast<double>(samples.size())};
}

// Keeps fractions of a microsecond, which the figures print to two decimals.
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The raw echo: the client writes the request bytes, the server answers with the answer bytes.
asio::awaitable<void> raw_session(Socket socket, std::size_t request_size, std::string reply) {
    // Sized to the request exactly: async_read completes only once that many bytes have arrived,
    // so each read matches one client write, with no framing.
    std::string buffer(request_size, '\0');
    for (;;) {
        // An error, such as the client closing its socket, ends this session.
        auto [rec, n] = co_await asio::async_read(socket, asio::buffer(buffer), use_tuple);
        if (rec) co_return;
        auto [wec, m] = co_await asio::async_write(socket, asio::buffer(reply), use_tuple);
        if (wec) co_return;
    }
}

// Each accepted connection gets its own session coroutine on the acceptor's executor, with its own
// copy of reply. The acceptor is held by reference and must outlive the loop, which ends on the
// first failed accept.
asio::awaitable<void> raw_server(asio::local::stream_protocol::acceptor& acceptor, std::size_t request_size,
                                 std::string reply) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
        if (ec) co_return;
        asio::co_spawn(acceptor.get_executor(), raw_session(std::move(socket), request_size, reply), asio::detached);
    }
}

// Connects as a desktop client. A failure throws, so it leaves through the future in run_on and
// reaches the catch in main.
asio::awaitable<rulvo_rpc::client::Client> connect(std::filesystem::path path) {
    rulvo_rpc::client::ConnectOptions options;
    // The push measurement reads as fast as it can, so the whole burst may wait in the buffer.
    options.max_buffered_notifications = notifications + 1;
    const types::ClientInfo desktop{types::ClientKind::Desktop, std::nullopt};
    auto client =
        co_await rulvo_rpc::client::connect_at(rulvo_rpc::socket::SocketAddress::at_path(path), desktop, options);
    if (!client) throw std::runtime_error(client.error().message);
    co_return std::move(*client);
}

struct RoundTrips {
    Figures raw;
    Figures rpc;
};

// Blocks of raw echoes and of `rulvo_status` calls take turns, so both see the same conditions on the machine.
asio::awaitable<RoundTrips> round_trip_figures(std::filesystem::path raw_path, std::filesystem::path rpc_path,
                                               std::string request, std::size_t reply_size) {
    // The socket runs on the executor this coroutine was spawned on, client_io in main.
    Socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect(asio::local::stream_protocol::endpoint(raw_path.string()), asio::use_awaitable);
    const auto client = co_await connect(rpc_path);
    // Sized to the echo's length, so the read returns only after the whole reply.
    std::string reply(reply_size, '\0');
    std::vector<double> raw;
    std::vector<double> rpc;
    // Each block runs 2,000 raw echoes, then 2,000 status calls; block 0 runs both but keeps no
    // samples.
    for (int block = 0; block < blocks; ++block) {
        for (int i = 0; i < block_size; ++i) {
            const auto start = Clock::now();
            co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
            co_await asio::async_read(socket, asio::buffer(reply), asio::use_awaitable);
            // The time covers both the write and the full read.
            if (block > 0) raw.push_back(micros(Clock::now() - start));
        }
        for (int i = 0; i < block_size; ++i) {
            const auto start = Clock::now();
            const auto status = co_await TunnelApiClient::status(client);
            // One failed call throws and ends the whole run.
            if (!status) throw std::runtime_error(status.error().text());
            if (block > 0) rpc.push_back(micros(Clock::now() - start));
        }
    }
    co_return RoundTrips{summarize(std::move(raw)), summarize(std::move(rpc))};
}

// The clock starts when the first event arrives, so connecting, subscribing and the wait for the
// first push are excluded; the rate counts the 99,999 intervals after it. Events spanning 0.5 s
// give 99,999 / 0.5 ≈ 200,000 per second.
asio::awaitable<double> events_per_second(std::filesystem::path path) {
    const auto client = co_await connect(path);
    auto events = co_await TunnelApiClient::subscribe_events(client);
    if (!events) throw std::runtime_error(events.error().text());
    Clock::time_point start;
    for (int i = 0; i < notifications; ++i) {
        const auto event = co_await events->next();
        // Fails both when the stream ends early and when an event did not decode.
        if (!event || !*event) throw std::runtime_error("an event did not arrive or did not read");
        if (i == 0) start = Clock::now();
    }
    co_return (notifications - 1) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Round trips run with both threads on one CPU: a wake-up is then a context switch, not a trip out of an idle core's
// sleep, which on a quiet machine would dominate and scatter both figures. The push figure uses any CPUs.
void pin(std::thread& a, std::thread& b, bool one_cpu) {
    // With one_cpu, the set holds only the CPU the calling thread is on at that moment; otherwise
    // every CPU from 0 to hardware_concurrency() - 1. Both threads get the same set.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (one_cpu) {
        CPU_SET(static_cast<std::size_t>(sched_getcpu()), &set);
    } else {
        for (unsigned cpu = 0; cpu < std::thread::hardware_concurrency(); ++cpu) CPU_SET(cpu, &set);
    }
    // A failure only prints; the measurement still runs, on whatever CPUs the threads had.
    if (pthread_setaffinity_np(a.native_handle(), sizeof set, &set) != 0 ||
        pthread_setaffinity_np(b.native_handle(), sizeof set, &set) != 0)
        fmt::print(stderr, "could not set the threads' CPUs\n");
}

// Blocks the caller until the coroutine finishes; an exception thrown inside is rethrown by get().
// It must not be called from io's own thread, which would then wait on work it alone can run.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> work) {
    return asio::co_spawn(io, std::move(work), asio::use_future).get();
}

}  // namespace

int main(int argc, char** argv) {
    // Optional single part: raw, rpc or push (for profiling one of them).
    const std::string only = argc > 1 ? argv[1] : "";

    // mkdtemp replaces the X's in place, so pattern then names the new directory that holds the
    // three sockets.
    char pattern[] = "/tmp/rulvo-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path dir = pattern;
    const std::string status = status_json();
    const std::string event = rulvo_bench::site_changed_json(1234);

    // Server and client each get a context and a thread so both sides run at once; the work guards
    // keep run() from returning while nothing is queued.
    asio::io_context server_io;
    asio::io_context client_io;
    auto server_work = asio::make_work_guard(server_io);
    auto client_work = asio::make_work_guard(client_io);
    std::thread server_thread([&] { server_io.run(); });
    std::thread client_thread([&] { client_io.run(); });
    int status_code = 0;
    try {
        // The WebSocket server answers every `rulvo_status`; the event server pushes as fast as it can.
        rulvo_test::TestServer rpc(server_io.get_executor(), dir / "rpc.sock",
                                   [&](rulvo_test::ServerSession& s) -> asio::awaitable<void> {
                                       // Each session handles one connection; a falsy accept ends
                                       // it before any request is read.
                                       if (!co_await s.accept()) co_return;
                                       // Answers every request with the same status until read
                                       // yields nothing.
                                       while (auto request = co_await s.read())
                                           co_await s.send(answer(*request, status));
                                   });
        // Answers the subscription with id 1, which every pushed event names, then sends the whole
        // burst back to back and holds the connection open so the client reads every event before
        // any close.
        rulvo_test::TestServer push(
            server_io.get_executor(), dir / "push.sock", [&](rulvo_test::ServerSession& s) -> asio::awaitable<void> {
                if (!co_await s.accept()) co_return;
                const auto subscribe = co_await s.read();
                if (!subscribe) co_return;
                co_await s.send(answer(*subscribe, "1"));
                for (int i = 0; i < notifications; ++i)
                    co_await s.send(R"({"jsonrpc":"2.0","method":"rulvo_event","params":{"subscription":1,"result":)" +
                                    event + "}}");
                co_await s.hold();
            });

        // The reply uses the same answer() as the server, so the raw echo moves exactly the bytes
        // of a client round trip.
        const std::string request = R"({"jsonrpc":"2.0","id":123456,"method":"rulvo_status"})";
        const std::string reply = answer(request, status);
        // Bound before any client connects; sessions start when round_trip_figures connects.
        asio::local::stream_protocol::acceptor raw(server_io,
                                                   asio::local::stream_protocol::endpoint((dir / "raw.sock").string()));
        asio::co_spawn(server_io, raw_server(raw, request.size(), reply), asio::detached);

        // Stays 0 when the push part is skipped and is printed as 0.
        double rate = 0;
        std::vector<std::pair<std::string, RoundTrips>> trips;
        // Round trips run only with no argument or "trips", push only with none or "push"; any
        // other argument runs neither and prints empty figures.
        if (only.empty() || only == "trips") {
            // Called from the main thread, so the single CPU chosen is the one main is on at that
            // moment.
            pin(server_thread, client_thread, true);
            trips.emplace_back(
                "client and server on one CPU",
                run_on(client_io, round_trip_figures(dir / "raw.sock", dir / "rpc.sock", request, reply.size())));
            pin(server_thread, client_thread, false);
            trips.emplace_back(
                "on any CPUs (wake-up latency included)",
                run_on(client_io, round_trip_figures(dir / "raw.sock", dir / "rpc.sock", request, reply.size())));
        }
        if (only.empty() || only == "push") {
            pin(server_thread, client_thread, false);
            rate = run_on(client_io, events_per_second(dir / "push.sock"));
        }

        // (blocks - 1) * block_size = 20,000 timed round trips of each kind.
        fmt::print("rulvo_status answer: {} bytes; {} round trips each, raw and client in alternating blocks\n",
                   reply.size(), (blocks - 1) * block_size);
        for (const auto& [how, figures] : trips) {
            fmt::print("{}:\n", how);
            fmt::print("  raw Unix-socket echo:    median {:7.2f} us   mean {:7.2f} us\n", figures.raw.median_us,
                       figures.raw.mean_us);
            fmt::print("  rulvo_status via client: median {:7.2f} us   mean {:7.2f} us\n", figures.rpc.median_us,
                       figures.rpc.mean_us);
            // Above 1 means the client costs more than the raw echo of the same bytes.
            fmt::print("  ratio (median):          {:.2f}x\n", figures.rpc.median_us / figures.raw.median_us);
        }
        fmt::print("site_changed events:       {:.0f} decoded per second ({} bytes each, {} events)\n", rate,
                   event.size(), notifications);
    } catch (const std::exception& e) {
        fmt::print(stderr, "benchmark failed: {}\n", e.what());
        status_code = 1;
    }
    // Stopping the contexts makes run() return even with coroutines still waiting, such as the
    // held push session and the accept loop; the threads are joined before the contexts go out of
    // scope.
    server_work.reset();
    client_work.reset();
    server_io.stop();
    client_io.stop();
    server_thread.join();
    client_thread.join();
    // The error_code overload keeps a failed removal from throwing; the exit code reflects only
    // the benchmark.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status_code;
}
