// Quitting against a scripted daemon: no connection, an answer, silence, an error answer and a dropped connection.
#include <future>

#include "scripted_clock.hpp"
#include "shell/quit.hpp"
#include "shell_fixture.hpp"
#include "socket_daemon.hpp"

namespace {

using namespace rulvo_desktop_test;
namespace asio = boost::asio;
namespace shell = rulvo_desktop_lib::shell;
using std::chrono::milliseconds;
using Sleep = ScriptedClock::Sleep;

enum class Daemon { answers, silent, answers_error, drops };

class QuitTest : public ShellTest {
protected:
    ~QuitTest() override {
        // The client runs on the scripted daemon's io_context, which goes first.
        app.state<rulvo_desktop_lib::daemon::Daemon>().set_client(std::nullopt);
    }

    // A daemon that behaves as `how` to every request, connected to the application's `Daemon`.
    void connect(Daemon how) {
        const auto socket =
            m_daemon.serve([how](rulvo_test::ServerSession& s, std::string request) -> asio::awaitable<bool> {
                switch (how) {
                case Daemon::answers: co_await s.send(rulvo_test::result_answer(request, "null")); break;
                case Daemon::answers_error:
                    co_await s.send(R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(request) +
                                    R"(,"error":{"code":-32000,"message":"no"}})");
                    break;
                case Daemon::drops: s.drop(); co_return false;
                case Daemon::silent: break;
                }
                co_return true;
            });
        auto client = m_daemon.connect(socket);
        ASSERT_TRUE(client) << client.error().message;
        app.state<rulvo_desktop_lib::daemon::Daemon>().set_client(std::move(*client));
    }

    // Runs the quit task to its end, then the main loop's share of it; answers whether it ended in time.
    bool quit(std::shared_ptr<ScriptedClock> clock) {
        auto ended = std::make_shared<std::promise<void>>();
        auto finished = ended->get_future();
        runtime.spawn([](rulvo_desktop_lib::App handle, std::shared_ptr<ScriptedClock> c,
                         std::shared_ptr<std::promise<void>> done) -> asio::awaitable<void> {
            co_await shell::quit(handle, std::move(c));
            done->set_value();
        }(app, std::move(clock), ended));
        if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
        fake.run_pending();
        return true;
    }

    SocketDaemon m_daemon;
};

TEST_F(QuitTest, WithoutAConnectionNothingIsSentAndTheExitIsAtOnce) {
    start();
    auto clock = std::make_shared<ScriptedClock>([](std::size_t, milliseconds) { return Sleep::holds; });
    ASSERT_TRUE(quit(clock));
    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_TRUE(clock->waits().empty());
    EXPECT_FALSE(app.state<rulvo_desktop_lib::daemon::Daemon>().starts_allowed());
}

struct Case {
    std::string name;
    Daemon daemon;
    Sleep sleep;  // how the 5-second wait goes
};

class QuitWithDaemon : public QuitTest, public testing::WithParamInterface<Case> {};

TEST_P(QuitWithDaemon, OneShutdownRequestThenExitZero) {
    start();
    connect(GetParam().daemon);
    const Sleep sleep = GetParam().sleep;
    // A wait that passes does so only once the daemon has the request, so it shows the time-out's path.
    auto clock = std::make_shared<ScriptedClock>([this, sleep](std::size_t, milliseconds) {
        if (sleep == Sleep::passes) m_daemon.await_request([](const std::string&) { return true; });
        return sleep;
    });
    ASSERT_TRUE(quit(clock)) << "quitting did not end";
    EXPECT_EQ(fake.exit_code(), 0);
    EXPECT_EQ(clock->waits(), std::vector<milliseconds>{std::chrono::seconds(5)});
    const Lines sent = m_daemon.requests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(rulvo_test::method_of(sent[0]), "rulvo_shutdown");
    EXPECT_EQ(sent[0].find("params"), std::string::npos) << sent[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitWithDaemon,
                         testing::Values(Case{"answers", Daemon::answers, Sleep::holds},
                                         Case{"answers_an_error", Daemon::answers_error, Sleep::holds},
                                         Case{"drops_the_connection", Daemon::drops, Sleep::holds},
                                         Case{"stays_silent_for_5_seconds", Daemon::silent, Sleep::passes}),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
