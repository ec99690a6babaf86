#pragma once
// The asynchronous runtime: one io_context run by worker threads for the supervisor, relays, command bodies and
// updates, and a small pool for blocking steps. Asio's machinery stays in runtime.cpp; only the coroutine type shows.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace rulvo_desktop_lib {

// A handle to a spawned task. Dropping it detaches the task; abort() cancels it at its next suspension point.
class Task {
public:
    struct State;

    Task() = default;
    explicit Task(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() = default;

    // Idempotent; does nothing for a task that has ended or an empty handle.
    void abort();
    // Whether the task has ended (returned, failed or been aborted); an empty handle counts as done.
    [[nodiscard]] bool done() const;
    // Blocks until the task has ended or `timeout` has passed; answers done(). Never from the task's own strand.
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<State> m_state;
};

// The threads a blocking step runs on. Network transfers have their own, so a slow one never holds up the short
// steps (the command link's administrator prompt and the like), nor they it.
enum class Pool { blocking, transfers };

struct RuntimeOptions {
    unsigned worker_threads = 4;
    unsigned blocking_threads = 2;
    unsigned transfer_threads = 2;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();  // stops and joins
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    [[nodiscard]] boost::asio::any_io_executor executor();

    // Starts `work` on a strand of its own. A failure escaping the task is logged, never rethrown.
    Task spawn(boost::asio::awaitable<void> work);

    // Runs `f` on the given pool and resumes the caller on its own executor with the result.
    template <class F>
    boost::asio::awaitable<std::invoke_result_t<F>> blocking(F f, Pool pool = Pool::blocking);

    // Asked to stop when the runtime stops, before it waits for its threads: a long transfer watches it so that
    // quitting does not wait for it.
    [[nodiscard]] std::stop_token stopping() const;

    // Stops both thread groups and waits for them (all but the caller's own); queued work is dropped. Idempotent.
    void stop();

private:
    boost::asio::awaitable<void> run_blocking(std::move_only_function<void()> work, Pool pool);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> Runtime::blocking(F f, Pool pool) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        co_await run_blocking(std::move(f), pool);
    } else {
        // The frame outlives the wait, so the pool may write into it.
        std::optional<R> out;
        co_await run_blocking([&out, &f] { out.emplace(f()); }, pool);
        co_return std::move(*out);
    }
}

}  // namespace rulvo_desktop_lib
