// The asynchronous runtime: tasks, aborting, detaching and the blocking pool.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <thread>

#include "runtime.hpp"

namespace {

namespace asio = boost::asio;
using rulvo_desktop_lib::Runtime;
using rulvo_desktop_lib::Task;
using namespace std::chrono_literals;

// The first wait is on a timer set to the latest possible time, so only cancellation can end it.
// as_tuple turns that cancellation into a returned error rather than an exception, so the
// coroutine keeps going and counts one step. An abort that works ends it at the ten-second second
// wait, which leaves the count at 0 or 1.
asio::awaitable<void> wait_forever(std::shared_ptr<std::atomic<int>> steps) {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    // A task that handles the cancellation of one wait still ends at its next suspension.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    ++*steps;
    timer.expires_after(10s);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    ++*steps;
}

// Every wait on a task is capped at five seconds, so a task that never ends fails the test instead
// of hanging it.
bool ends(const Task& task) { return task.wait_for(5s); }

TEST(Runtime, ASpawnedTaskRunsToItsEnd) {
    Runtime runtime({2, 1});
    std::promise<std::thread::id> ran;
    // The promise is bound by reference into the coroutine's frame. It stays alive because the
    // get() below blocks until the task has set it. A different thread id shows the task ran on a
    // runtime thread, not the test's.
    Task task = runtime.spawn([](std::promise<std::thread::id>& out) -> asio::awaitable<void> {
        out.set_value(std::this_thread::get_id());
        co_return;
    }(ran));
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
    EXPECT_TRUE(ends(task));
}

TEST(Runtime, AbortEndsATaskAtItsNextSuspensionAndIsIdempotent) {
    Runtime runtime({2, 1});
    auto steps = std::make_shared<std::atomic<int>>(0);
    Task task = runtime.spawn(wait_forever(steps));
    EXPECT_FALSE(task.done());
    // Abort is called twice before the task ends and once after, and none of these calls may throw
    // or hang.
    task.abort();
    task.abort();
    ASSERT_TRUE(ends(task));
    // The first wait may be cancelled and handled, which gives 1, but the second wait must never
    // complete.
    EXPECT_LE(steps->load(), 1);
    task.abort();  // after the end: nothing
    // A default-constructed Task counts as done, and aborting it does nothing.
    EXPECT_TRUE(Task().done());
    Task().abort();
}

TEST(Runtime, DroppingTheHandleDetaches) {
    Runtime runtime({2, 1});
    std::promise<void> gate;
    std::promise<void> finished;
    {
        // The handle is destroyed while the task is still blocked on the gate. Opening the gate
        // afterwards must still let the task finish, which shows that dropping a handle does not
        // abort its task.
        Task dropped =
            runtime.spawn([](std::shared_future<void> open, std::promise<void>& done) -> asio::awaitable<void> {
                open.wait();
                done.set_value();
                co_return;
            }(gate.get_future().share(), finished));
    }
    gate.set_value();
    EXPECT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, BlockingRunsOnThePoolAndAnswers) {
    Runtime runtime({1, 1});
    std::promise<std::pair<std::thread::id, int>> result;
    std::promise<std::thread::id> worker;
    // The returned Task is discarded at once, and the work still runs to the end, as the detach
    // test shows.
    runtime.spawn([](Runtime& rt, std::promise<std::thread::id>& caller,
                     std::promise<std::pair<std::thread::id, int>>& out) -> asio::awaitable<void> {
        caller.set_value(std::this_thread::get_id());
        std::thread::id pool_thread;
        // blocking hands the lambda to the pool, and its return value becomes the result of the
        // co_await. pool_thread is captured by reference, which is sound because it lives in the
        // suspended coroutine frame.
        const int answer = co_await rt.blocking([&pool_thread] {
            pool_thread = std::this_thread::get_id();
            return 42;
        });
        // A callable that returns void can be awaited too.
        co_await rt.blocking([] {});
        out.set_value({pool_thread, answer});
    }(runtime, worker, result));
    const auto caller = worker.get_future().get();
    const auto [pool_thread, answer] = result.get_future().get();
    EXPECT_EQ(answer, 42);
    EXPECT_NE(pool_thread, caller);
}

TEST(Runtime, StopIsIdempotentAndDropsQueuedWork) {
    Runtime runtime({1, 1});
    // Calling stop a second time must be harmless.
    runtime.stop();
    runtime.stop();
    Task late = runtime.spawn([]() -> asio::awaitable<void> { co_return; }());
    // The task spawned after stop is never run, so its handle stays not done.
    EXPECT_FALSE(late.done());
}

}  // namespace
