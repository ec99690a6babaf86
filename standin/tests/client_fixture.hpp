#pragma once

// A real daemon on a temporary home folder, driven through the client library on an io_context the test runs.

#include "daemon_harness.hpp"
#include "process.hpp"

#include "rulvo_rpc/api.hpp"
#include "rulvo_rpc/client/client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <variant>

// ASSERT_* returns, which a coroutine may not; these end the coroutine instead.
#define CO_ASSERT_TRUE(condition)               \
    if (!(condition)) {                         \
        ADD_FAILURE() << "failed: " #condition; \
        co_return;                              \
    }

// Arguments of awaited calls are named variables, never temporaries: GCC 12 destroys some temporaries of an awaited
// full-expression twice.

namespace rulvo_standin::testing {

namespace asio = boost::asio;
namespace api = rulvo_rpc::api;
namespace types = rulvo_rpc::types;
using Api = rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::client::Client;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using Events = api::Stream<types::Event>;

class RealDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // The client library finds the socket from RULVO_HOME, as the desktop application does.
        ::setenv("RULVO_HOME", home.path().c_str(), 1);
        if (start_at_once) start();
    }
    void TearDown() override {
        // Closes our clients first; the daemon would otherwise wait for their goodbye when it stops.
        m_io.reset();
        stop_daemon(home.path());
    }

    void start() {
        auto ran = run_rulvo(home.path(), {"daemon", "start", "--delay-ms", "20", "--test-control"});
        ASSERT_EQ(ran.status, 0) << ran.output;
    }

    // Runs one coroutine to its end, failing the test when it takes longer than the limit.
    void run(asio::awaitable<void> work, std::chrono::seconds limit = std::chrono::seconds(20)) {
        bool done = false;
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr error) {
            done = true;
            if (error) ADD_FAILURE() << "the test coroutine threw";
            // Connections still closing are of no interest once the test has its answers.
            io.stop();
        });
        io.restart();
        io.run_for(limit);
        EXPECT_TRUE(done) << "did not finish within " << limit.count() << " s";
    }

    bool start_at_once = true;
    TempHome home;
    std::optional<asio::io_context> m_io{std::in_place};
    asio::io_context& io = *m_io;
};

inline asio::awaitable<std::optional<Client>> connect_as(types::ClientKind kind) {
    auto client = co_await rulvo_rpc::client::connect({.kind = kind, .name = {}});
    if (!client) {
        ADD_FAILURE() << "connect: " << client.error().message;
        co_return std::nullopt;
    }
    co_return std::move(*client);
}

// The code of a failed call, or nothing when it did not fail.
template <class T>
std::optional<ErrorCode> failure_code(const rulvo_rpc::client::CallResult<T>& result) {
    if (result) return std::nullopt;
    return TunnelError::from(result.error()).code;
}

// The next event of one kind; other kinds are passed over. Nothing when the stream ends.
template <class Variant>
asio::awaitable<std::optional<Variant>> next_of(Events& events) {
    while (true) {
        auto item = co_await events.next();
        if (!item) co_return std::nullopt;
        if (!*item) {
            ADD_FAILURE() << "unreadable event: " << item->error().text();
            continue;
        }
        const types::EventVariant& event = **item;
        if (const auto* wanted = std::get_if<Variant>(&event)) co_return *wanted;
    }
}

}  // namespace rulvo_standin::testing
