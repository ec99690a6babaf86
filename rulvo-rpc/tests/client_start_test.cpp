#include "client_async.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/client/start.hpp"

#include <boost/asio/detached.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace client = rulvo_rpc::client;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;
using std::filesystem::path;

std::string read_file(const path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fake `rulvo` made by the test: a shell script that notes its run in `ran` and then does `body`.
class ConnectOrStart : public rulvo_test::AsyncTest {
protected:
    ConnectOrStart() {
        m_env.set("RULVO_HOME", m_dir.path().string());
        m_options.start_timeout = 2s;
        m_options.retry_window = 2s;
        m_options.retry_pause = 10ms;
        m_options.connect.handshake_timeout = 500ms;
        m_options.connect.request_timeout = 2s;
    }

    path fake_rulvo(const std::string& body) {
        const path script = m_dir.path() / "rulvo";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << ran().string() << "'\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    path ran() const { return m_dir.path() / "ran"; }
    std::string runs() const { return std::filesystem::exists(ran()) ? read_file(ran()) : ""; }

    void serve() {
        m_server.emplace(m_io.get_executor(), socket_path(), [](ServerSession& s) -> asio::awaitable<void> {
            if (co_await s.accept()) co_await s.hold();
        });
    }

    // Records are bound to a name before a co_await (GCC 12 destroys a braced temporary there twice).
    asio::awaitable<std::expected<client::Client, TunnelError>> connect_or_start(const path& rulvo) {
        co_return co_await client::connect_or_start(m_info, rulvo, m_options);
    }

    ClientInfo m_info{ClientKind::Desktop, std::nullopt};

    rulvo_test::EnvScope m_env;
    client::StartOptions m_options;
    std::optional<TestServer> m_server;
};

TEST(StartOptions, TheProtocolLimitsAreTheDefaults) {
    const client::StartOptions options;
    EXPECT_EQ(options.start_timeout, 15s);
    EXPECT_EQ(options.retry_window, 5s);
    EXPECT_EQ(options.retry_pause, 100ms);
    EXPECT_EQ(options.connect.request_timeout, 600s);
}

TEST_F(ConnectOrStart, ARunningDaemonIsNotStarted) {
    serve();
    const path rulvo = fake_rulvo("exit 0");
    run([&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await connect_or_start(rulvo)); });
    EXPECT_EQ(runs(), "");
}

TEST_F(ConnectOrStart, AUsageFailureIsReturnedWithoutStarting) {
    serve();
    const path rulvo = fake_rulvo("exit 0");
    run([&]() -> asio::awaitable<void> {
        m_info = ClientInfo{ClientKind::Cli, "del\x7f"};
        const auto result = co_await connect_or_start(rulvo);
        CO_ASSERT_TRUE(!result);
        EXPECT_EQ(result.error().code, ErrorCode::Usage);
    });
    EXPECT_EQ(runs(), "");
}

TEST_F(ConnectOrStart, AStartCommandThatCannotRun) {
    const path plain = m_dir.path() / "plain";
    std::ofstream(plain) << "not a program";
    ::chmod(plain.c_str(), 0644);
    const struct {
        path rulvo;
        std::string cause;
    } cases[] = {
        {m_dir.path() / "missing",
         "could not run " + (m_dir.path() / "missing").string() + ": No such file or directory"},
        {plain, "could not run " + plain.string() + ": Permission denied"},
        {m_dir.path() / "bad\xff"
                        "name",
         "could not run " + m_dir.path().string() + "/bad\xEF\xBF\xBDname: No such file or directory"},
    };
    run([&]() -> asio::awaitable<void> {
        for (const auto& c : cases) {
            const auto started = std::chrono::steady_clock::now();
            const auto result = co_await connect_or_start(c.rulvo);
            CO_ASSERT_TRUE(!result);
            EXPECT_EQ(result.error(), TunnelError::daemon_down(c.cause));
            // No reconnection is tried.
            EXPECT_LT(std::chrono::steady_clock::now() - started, m_options.retry_window);
        }
    });
}

// The start command fails at once and nothing ever completes a handshake: attempts follow each other a pause apart
// until the window has passed, and the last one's failure is the answer.
TEST_F(ConnectOrStart, ADaemonThatNeverComesGivesTheLastFailure) {
    m_options.retry_window = 200ms;
    m_options.retry_pause = 20ms;
    const path rulvo = fake_rulvo("exit 3");
    run([&]() -> asio::awaitable<void> {
        const auto started = std::chrono::steady_clock::now();
        const auto result = co_await connect_or_start(rulvo);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        CO_ASSERT_TRUE(!result);
        EXPECT_EQ(result.error(), TunnelError::daemon_down("No such file or directory"));
        EXPECT_GE(elapsed, m_options.retry_window);
    });
    EXPECT_EQ(runs(), "daemon start\n");

    // Count the attempts on a socket that drops every connection before the handshake.
    m_server.emplace(m_io.get_executor(), socket_path(), [](ServerSession& s) -> asio::awaitable<void> {
        s.drop();
        co_return;
    });
    m_io.restart();
    run([&]() -> asio::awaitable<void> {
        const auto result = co_await connect_or_start(rulvo);
        CO_ASSERT_TRUE(!result);
        EXPECT_EQ(result.error().code, ErrorCode::DaemonDown);
    });
    // The first attempt, then one after each pause until the window closed.
    EXPECT_GE(m_server->connections(), 3);
    EXPECT_LE(m_server->connections(), 1 + 1 + 200 / 20);
}

TEST_F(ConnectOrStart, ADaemonThatListensAfterTheCommandExitedIsReached) {
    const path rulvo = fake_rulvo("exit 0");
    run([&]() -> asio::awaitable<void> {
        // Listen only once the start command has run, and a little later still.
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<void> {
                while (runs().empty()) co_await rulvo_test::sleep_for(5ms);
                co_await rulvo_test::sleep_for(50ms);
                serve();
            },
            asio::detached);
        const auto result = co_await connect_or_start(rulvo);
        EXPECT_TRUE(result);
    });
    EXPECT_EQ(runs(), "daemon start\n");
}

// A start command that never exits: the answer comes at the limit, the command keeps running, and once it does exit
// it is reaped rather than left a zombie.
TEST_F(ConnectOrStart, AStartCommandThatHangsTimesOutAndIsReapedLater) {
    m_options.start_timeout = 100ms;
    const path pid_file = m_dir.path() / "pid";
    const path rulvo = fake_rulvo("echo $$ > '" + pid_file.string() + "'\nexec sleep 30");
    run([&]() -> asio::awaitable<void> {
        const auto started = std::chrono::steady_clock::now();
        const auto result = co_await connect_or_start(rulvo);
        CO_ASSERT_TRUE(!result);
        EXPECT_EQ(result.error(), TunnelError::daemon_down("`rulvo daemon start` timed out"));
        EXPECT_EQ(result.error().message, "rulvo daemon is not reachable: `rulvo daemon start` timed out");
        EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    });
    const pid_t pid = std::stoi(read_file(pid_file));
    EXPECT_EQ(::kill(pid, 0), 0) << "the start command was stopped";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const path proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 500 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(std::filesystem::exists(proc)) << "the start command was not reaped";
}

// The command gets the null device for its standard streams, our environment, and none of our descriptors.
TEST_F(ConnectOrStart, TheStartCommandGetsNothingOfOurs) {
    const path report = m_dir.path() / "report";
    const path ours = m_dir.path() / "ours";
    const int leaky = ::open(ours.c_str(), O_CREAT | O_WRONLY, 0600);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 0);
    // The listing is gathered before anything is redirected, so it shows the descriptors the command was given.
    const path rulvo = fake_rulvo(
        "list=''\nfor fd in /proc/$$/fd/*; do list=\"$list${fd##*/} $(readlink $fd)\n\"; done\n"
        "printf \"${list}home $RULVO_HOME\\n\" > '" +
        report.string() + "'\nexit 0");
    m_options.retry_window = 10ms;
    run([&]() -> asio::awaitable<void> { EXPECT_FALSE(co_await connect_or_start(rulvo)); });
    ::close(leaky);
    const std::string text = read_file(report);
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_TRUE(lines.contains("0 /dev/null")) << text;
    EXPECT_TRUE(lines.contains("1 /dev/null")) << text;
    EXPECT_TRUE(lines.contains("2 /dev/null")) << text;
    EXPECT_EQ(text.find(ours.string()), std::string::npos) << text;
    EXPECT_EQ(text.find("socket:"), std::string::npos) << text;
    EXPECT_TRUE(lines.contains("home " + m_dir.path().string())) << text;
}

}  // namespace
