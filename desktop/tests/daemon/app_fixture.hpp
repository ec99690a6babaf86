#pragma once
// An application on the fake platform whose main thread is the test's own: the test runs its io_context on that
// thread, so every hand-off to the main thread runs inline and the platform's operation record is one ordered
// timeline of status icon changes, notifications and events delivered to the main window.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "app.hpp"
#include "context.hpp"
#include "daemon/payloads.hpp"
#include "daemon/state.hpp"
#include "lib/events.hpp"
#include "log.hpp"
#include "rulvo_platform/fake_platform.hpp"
#include "runtime.hpp"
#include "shell/status_item.hpp"
#include "tray/tray_status.hpp"

namespace rulvo_desktop_test {

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(rulvo_desktop_lib::RuntimeOptions runtime = {1, 1})
        : m_platform(rulvo_desktop_lib::run::inner().shell),
          m_runtime(runtime),
          m_app(m_platform, m_runtime, rulvo_desktop_lib::run::inner()) {
        m_app.manage<rulvo_desktop_lib::daemon::Daemon>();
        auto events = rulvo_desktop_lib::application_events();
        EXPECT_TRUE(events.has_value());
        if (events) events->mount(m_app);
        // The windows exist once the loop has started; the main window's page listens to the daemon events.
        EXPECT_TRUE(m_platform.run({}).has_value());
        for (const char* event : {"daemon-connection", "daemon-event"})
            m_platform.page_sends(
                "main", rulvo_platform::Origin::local,
                std::string(R"({"cmd":"plugin:event|listen","args":{"event":")") + event + R"(","handler":1}})");
        rulvo_platform::StatusItemSpec item;
        item.id = std::string(rulvo_desktop_lib::tray::status_item_id);
        item.icon = rulvo_platform::Icon{{0, 0, 0, 0}, 1, 1};
        EXPECT_TRUE(m_platform.create_status_item(std::move(item)).has_value());
        m_platform.clear_operations();
    }

    rulvo_desktop_lib::daemon::Daemon& daemon() { return m_app.state<rulvo_desktop_lib::daemon::Daemon>(); }

    // The record since the last call, shortened to what these tests look at: the tooltip names the icon's state,
    // "notify title | body", and "<event> <payload>" for each event the main window received.
    std::vector<std::string> take_timeline() {
        const auto operations = m_platform.operations();
        std::vector<std::string> out;
        for (std::size_t i = m_seen; i < operations.size(); ++i) {
            const std::string& op = operations[i];
            if (op.starts_with("set_status_tooltip rulvo ")) {
                out.push_back("tray " + op.substr(std::string("set_status_tooltip rulvo ").size()));
            } else if (op.starts_with("notify ")) {
                out.push_back(op);
            } else if (op.starts_with("deliver_event main ")) {
                out.push_back(delivered(op.substr(std::string("deliver_event main ").size())));
            }
        }
        m_seen = operations.size();
        return out;
    }

    // The platform's record merged with the test's own notes (connection attempts, waits) in the order they came.
    void note(std::string line) {
        for (auto& shown : take_timeline()) m_story.push_back(std::move(shown));
        m_story.push_back(std::move(line));
    }
    std::vector<std::string> story() {
        note("");
        m_story.pop_back();
        return std::exchange(m_story, {});
    }

    static std::string tray(rulvo_desktop_lib::tray::TrayStatus status) {
        return "tray " + std::string(rulvo_desktop_lib::tray::tooltip(status));
    }

    // Runs `work` on the test's thread until it ends or `stop()` is called; fails the test when it takes too long.
    void run(boost::asio::awaitable<void> work, std::chrono::seconds limit = std::chrono::seconds(20)) {
        bool finished = false;
        boost::asio::co_spawn(m_io, std::move(work), [&](std::exception_ptr error) {
            finished = true;
            if (error) ADD_FAILURE() << "the test coroutine threw";
            m_io.stop();
        });
        m_stopped = false;
        m_io.restart();
        m_io.run_for(limit);
        EXPECT_TRUE(finished || m_stopped) << "did not finish within " << limit.count() << " s";
    }
    void stop() {
        m_stopped = true;
        m_io.stop();
    }

    rulvo_platform::FakePlatform m_platform;
    rulvo_desktop_lib::Runtime m_runtime;
    rulvo_desktop_lib::App m_app;
    boost::asio::io_context m_io;
    bool m_stopped = false;

private:
    static std::string delivered(const std::string& message);
    std::size_t m_seen = 0;
    std::vector<std::string> m_story;
};

// Warnings of one log target, for as long as it lives.
class LogCapture {
public:
    explicit LogCapture(std::string_view target);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    [[nodiscard]] std::vector<std::string> lines() const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

}  // namespace rulvo_desktop_test
