#pragma once

// Runs a test body as a coroutine on a real io_context, on one or more threads, with a watchdog so that a hang fails
// the test instead of blocking it.

#include "client_env.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

// ASSERT_* returns from a plain function; in a coroutine a failed check must co_return.
#define CO_ASSERT_TRUE(cond)                      \
    if (!(cond)) {                                \
        ADD_FAILURE() << "expected true: " #cond; \
        co_return;                                \
    }

namespace rulvo_test {

namespace asio = boost::asio;
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use_tuple);
}

class AsyncTest : public ::testing::Test {
protected:
    // Runs `body` to its end; fails the test when it takes longer than `limit`.
    void run(const std::function<asio::awaitable<void>()>& body, int threads = 1,
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        bool finished = false;
        std::exception_ptr failure;
        asio::co_spawn(m_io, body(), [&](std::exception_ptr e) {
            failure = e;
            finished = true;
            m_io.stop();
        });
        asio::steady_timer watchdog(m_io, limit);
        watchdog.async_wait([&](boost::system::error_code ec) {
            if (!ec) m_io.stop();
        });
        std::vector<std::thread> workers;
        for (int i = 1; i < threads; ++i) workers.emplace_back([this] { m_io.run(); });
        m_io.run();
        for (auto& worker : workers) worker.join();
        EXPECT_TRUE(finished) << "the test body did not finish in time";
        if (failure) std::rethrow_exception(failure);
    }

    [[nodiscard]] std::filesystem::path socket_path() const { return m_dir.path() / "run" / "rulvo.sock"; }

    TempDir m_dir;
    asio::io_context m_io;
};

}  // namespace rulvo_test
