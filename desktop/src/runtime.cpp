/*
 * Provides a Runtime that owns an io_context run by worker threads, plus two thread pools for
 * blocking work. A Task is a handle to one coroutine spawned on the runtime. spawn gives each
 * coroutine its own strand and a shared State. When the coroutine completes, State is marked
 * finished and waiters are woken. abort emits terminal cancellation on that strand, and wait_for
 * blocks on the condition variable. stop does its shutdown steps once under a mutex, then joins
 * every thread except the caller's.
 */
#include "runtime.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rulvo_desktop_lib {

namespace asio = boost::asio;

struct Task::State {
    asio::strand<asio::io_context::executor_type> strand;
    // Emitted only on the strand: the signal is not safe to touch from two threads at once.
    asio::cancellation_signal signal;
    // This is atomic so done and abort can read it without the mutex. finish still sets it under
    // the mutex, so a waiter between its predicate check and its wait cannot miss the
    // notification.
    std::atomic<bool> finished = false;
    std::mutex mutex;
    std::condition_variable ended;

    void finish() {
        {
            std::scoped_lock lock(mutex);
            finished.store(true);
        }
        ended.notify_all();
    }

    explicit State(asio::strand<asio::io_context::executor_type> s) : strand(std::move(s)) {}
};

void Task::abort() {
    // This is an early exit. The check is repeated on the strand because the task may end between
    // this read and the dispatched call.
    if (!m_state || m_state->finished.load()) return;
    asio::dispatch(m_state->strand, [state = m_state] {
        if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
    });
}

bool Task::done() const { return !m_state || m_state->finished.load(); }

bool Task::wait_for(std::chrono::milliseconds timeout) const {
    if (!m_state) return true;
    std::unique_lock lock(m_state->mutex);
    return m_state->ended.wait_for(lock, timeout, [this] { return m_state->finished.load(); });
}

struct Runtime::Impl {
    asio::io_context io;
    // The guard keeps io.run from returning while no work is queued, so workers stay alive until
    // stop resets it.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    asio::thread_pool pool;
    asio::thread_pool transfers;
    std::vector<std::thread> workers;
    std::stop_source stopping;
    std::mutex stop_mutex;
    bool stopped = false;

    // Because of std::max(1U, ...), a zero in the options still gives one thread to each pool and
    // one worker.
    explicit Impl(const RuntimeOptions& options)
        : pool(std::max(1U, options.blocking_threads)), transfers(std::max(1U, options.transfer_threads)) {
        const unsigned count = std::max(1U, options.worker_threads);
        for (unsigned i = 0; i < count; ++i) workers.emplace_back([this] { io.run(); });
    }
};

Runtime::Runtime(RuntimeOptions options) : m_impl(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::executor() { return m_impl->io.get_executor(); }

Task Runtime::spawn(asio::awaitable<void> work) {
    auto state = std::make_shared<Task::State>(asio::make_strand(m_impl->io));
    asio::co_spawn(state->strand, std::move(work),
                   asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr failure) {
                       // Waiters are woken before the failure is examined, so they wake even when
                       // the task threw.
                       state->finish();
                       if (!failure) return;
                       try {
                           std::rethrow_exception(failure);
                       } catch (const boost::system::system_error& error) {
                           // An aborted task ends with operation_aborted at its suspension point: its normal end.
                           if (error.code() == asio::error::operation_aborted) return;
                           spdlog::error("a task failed: {}", error.what());
                       } catch (const std::exception& error) {
                           spdlog::error("a task failed: {}", error.what());
                       } catch (...) {
                           spdlog::error("a task failed");
                       }
                   }));
    return Task(std::move(state));
}

// The caller resumes only after work has run on the chosen pool. Pool::transfers selects the
// transfer pool, and any other value selects the blocking pool.
asio::awaitable<void> Runtime::run_blocking(std::move_only_function<void()> work, Pool pool) {
    co_await asio::co_spawn(
        pool == Pool::transfers ? m_impl->transfers.get_executor() : m_impl->pool.get_executor(),
        [&work]() -> asio::awaitable<void> {
            work();
            co_return;
        },
        asio::use_awaitable);
}

std::stop_token Runtime::stopping() const { return m_impl->stopping.get_token(); }

void Runtime::stop() {
    std::scoped_lock lock(m_impl->stop_mutex);
    if (!m_impl->stopped) {
        m_impl->stopped = true;
        m_impl->stopping.request_stop();
        // Resetting the guard and stopping io make each worker's run return. Stopping the pools
        // keeps them from taking further work.
        m_impl->guard.reset();
        m_impl->io.stop();
        m_impl->pool.stop();
        m_impl->transfers.stop();
    }
    // A task that stops the runtime cannot join its own thread; the owner's later stop() or destruction does.
    for (std::thread& worker : m_impl->workers) {
        // The stop steps run once because of the flag. The joins run on every call, so a later
        // call from another thread joins a worker skipped earlier.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    }
    m_impl->pool.join();
    m_impl->transfers.join();
}

}  // namespace rulvo_desktop_lib
