// The real executable: starting, the socket's place, the handshake and the command line.

#include "daemon_harness.hpp"
#include "process.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace rulvo_standin::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using ::testing::HasSubstr;

// The HTTP status the daemon answers a handshake with, 101 when it switches to WebSocket.
unsigned handshake_status(const std::filesystem::path& socket, const std::optional<std::string>& header) {
    // Returns 0 when nothing accepts the connection, which no HTTP status can be.
    asio::io_context io;
    beast::websocket::stream<asio::local::stream_protocol::socket> ws(io);
    boost::system::error_code ec;
    beast::get_lowest_layer(ws).connect(asio::local::stream_protocol::endpoint(socket.string()), ec);
    if (ec) return 0;
    ws.set_option(beast::websocket::stream_base::decorator([header](beast::websocket::request_type& request) {
        if (header) request.set("x-rulvo-client", *header);
    }));
    beast::websocket::response_type response;
    // With the error_code overload a refused handshake still fills in the response, so a 400 comes
    // back as 400 rather than as an exception; "rulvo" is the Host value and "/" the target.
    ws.handshake(response, "rulvo", "/", ec);
    return response.result_int();
}

// A client on the wire itself, for clients that misbehave in ways the client library never would.
struct WireClient {
    // Unlike handshake_status this throws when connecting or the handshake fails, since the tests
    // using it expect a working daemon.
    WireClient(asio::io_context& io, const std::filesystem::path& socket, std::string_view header) : ws(io) {
        beast::get_lowest_layer(ws).connect(asio::local::stream_protocol::endpoint(socket.string()));
        ws.set_option(beast::websocket::stream_base::decorator(
            [header = std::string(header)](beast::websocket::request_type& request) {
                request.set("x-rulvo-client", header);
            }));
        ws.handshake("rulvo", "/");
    }

    void send(const std::string& text) { ws.write(asio::buffer(text)); }

    // The next message, or nothing once the connection has ended.
    std::optional<std::string> read() {
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        ws.read(buffer, ec);
        if (ec) return std::nullopt;
        return beast::buffers_to_string(buffer.data());
    }

    // The answer to a request, passing over notifications.
    boost::json::object call(std::string_view method, const boost::json::array& params = {}) {
        const auto id = ++last_id;
        send(boost::json::serialize(
            boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
        // Notifications such as subscription items arrive on the same connection and are read
        // past; an empty object means the connection ended before the answer.
        while (auto message = read()) {
            auto answer = boost::json::parse(*message).as_object();
            if (answer.contains("id") && answer["id"] == id) return answer;
        }
        return {};
    }

    beast::websocket::stream<asio::local::stream_protocol::socket> ws;
    std::int64_t last_id = 0;
};

class DaemonProcess : public ::testing::Test {
protected:
    TempHome home;
    // Same place under the home folder that the daemon binds, so tests can prepare or inspect it
    // before starting.
    std::filesystem::path socket = home.path() / "run" / "rulvo.sock";

    // Stopping here keeps a daemon from outliving its home folder, which TempHome removes only
    // after TearDown.
    void TearDown() override { stop_daemon(home.path()); }
    // A short delay keeps simulated waits quick, and --test-control enables the test_seed method
    // used below.
    Ran start() { return run_rulvo(home.path(), {"daemon", "start", "--delay-ms", "20", "--test-control"}); }
};

TEST_F(DaemonProcess, StartTwiceLeavesOneDaemon) {
    auto first = start();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_THAT(first.output, HasSubstr("rulvo daemon is running"));
    auto second = start();
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_THAT(second.output, HasSubstr("already running"));
    EXPECT_EQ(daemons_on(home.path()), 1);

    // A foreground daemon on the same home folder refuses to run beside it.
    auto beside = run_rulvo(home.path(), {"daemon", "run"});
    // A refused foreground run exits with status 1 while the background start above reports
    // success.
    EXPECT_EQ(beside.status, 1);
    EXPECT_THAT(beside.output, HasSubstr("another daemon is running"));
}

TEST_F(DaemonProcess, RacingStartsLeaveOneDaemon) {
    std::vector<std::thread> starters;
    std::vector<Ran> results(4);
    // Each thread writes only its own element, so the four concurrent starts share nothing but the
    // home folder.
    for (auto& result : results) starters.emplace_back([&] { result = start(); });
    for (auto& starter : starters) starter.join();
    // Every racer succeeds: losers find the winner and report it as already running.
    for (const auto& result : results) EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(daemons_on(home.path()), 1);
}

TEST_F(DaemonProcess, RunFolderIsPrivateAndAStaleSocketIsReplaced) {
    // The run folder is made world-readable first to check that the daemon narrows it.
    std::filesystem::create_directories(socket.parent_path());
    ::chmod(socket.parent_path().c_str(), 0755);
    // A socket file left behind by a daemon that died: bound once, nobody listening.
    {
        // Bound but never listening, the socket file stays on disk while connecting to it is
        // refused.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    auto started = start();
    EXPECT_EQ(started.status, 0) << started.output;
    struct stat info {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
    // Only the owner may enter the run folder after start, replacing the 0755 set above.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(handshake_status(socket, R"({"kind":"desktop"})"), 101u);
}

TEST_F(DaemonProcess, SomethingElseAtTheSocketPathIsLeftAlone) {
    std::filesystem::create_directories(socket.parent_path());
    // A regular file at the socket path, which the daemon must neither use nor delete.
    std::ofstream(socket) << "not a socket";
    auto ran = run_rulvo(home.path(), {"daemon", "run"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_THAT(ran.output, HasSubstr("not a socket"));
    // The foreign file is still there and still a plain file after the refused run.
    EXPECT_TRUE(std::filesystem::is_regular_file(socket));
}

// Something of our own that listens on the socket path and is not a daemon: it takes each connection and hangs up.
class ForeignListener {
public:
    // Binds and listens on the socket path with no daemon lock held, so the start sees a listener
    // that fails the handshake.
    explicit ForeignListener(const std::filesystem::path& socket) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        // The loop ends once accept fails, which the destructor brings about.
        m_thread = std::thread([fd = m_fd] {
            int client = -1;
            while ((client = ::accept(fd, nullptr, nullptr)) >= 0) ::close(client);
        });
    }
    // shutdown on the listening socket makes the blocked accept fail, so the thread can be joined
    // before the descriptor is closed.
    ~ForeignListener() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

private:
    int m_fd;
    std::thread m_thread;
};

TEST_F(DaemonProcess, StartDoesNotTakeAForeignListenerForTheDaemon) {
    std::filesystem::create_directories(socket.parent_path());
    ::chmod(socket.parent_path().c_str(), 0700);
    ForeignListener foreign(socket);
    auto started = start();
    EXPECT_EQ(started.status, 1) << started.output;
    EXPECT_THAT(started.output, HasSubstr("not a rulvo daemon"));
    EXPECT_THAT(started.output, ::testing::Not(HasSubstr("already running")));
    // The foreign listener must not be counted as a daemon, and none was started.
    EXPECT_EQ(daemons_on(home.path()), 0);
}

// A daemon being killed lets go of its socket and of its lock a moment apart, and until then a connection may still
// reach its socket. A start in that moment waits for it to go and starts a new daemon.
TEST_F(DaemonProcess, AStartWhileTheLastDaemonIsGoingStartsANewOne) {
    // Each case stands for one moment of a dying daemon: socket and lock both still held, or only
    // the lock.
    struct Case {
        const char* name;
        bool still_listening;
    };
    for (const Case& c : {Case{"its socket still takes connections", true}, Case{"only its lock is held", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(socket.parent_path());
        ::chmod(socket.parent_path().c_str(), 0700);
        // The lock file sits beside the socket, and holding an exclusive flock on it looks to a
        // start like a running daemon.
        const int lock = ::open((socket.parent_path() / "rulvo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        std::optional<ForeignListener> going;
        if (c.still_listening) going.emplace(socket);
        // After 300 ms the listener goes first and the lock after it, in the same order as a
        // killed daemon, so the start has to wait rather than give up.
        std::thread ends([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            going.reset();
            ::close(lock);
        });
        auto started = start();
        ends.join();
        EXPECT_EQ(started.status, 0) << started.output;
        EXPECT_EQ(daemons_on(home.path()), 1);
        EXPECT_EQ(handshake_status(socket, R"({"kind":"desktop"})"), 101u);
        // Stopping before the next case lets it find a free lock and socket again.
        stop_daemon(home.path());
    }
}

TEST_F(DaemonProcess, StartDoesNotTakeTheSocketOfAnotherUserForOurs) {
    // Changing a file's owner to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the socket to another user needs root";
    ASSERT_EQ(start().status, 0);
    ASSERT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
    auto again = start();
    // Ownership goes back before the checks so TearDown can still stop the daemon even if they
    // fail.
    ASSERT_EQ(::chown(socket.c_str(), ::getuid(), ::getgid()), 0);
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_THAT(again.output, HasSubstr("belongs to another user"));
}

TEST_F(DaemonProcess, HandshakeNeedsAReadableClientHeader) {
    ASSERT_EQ(start().status, 0);
    // A missing, empty or non-JSON header, an unknown kind or no kind at all is refused with 400;
    // a known kind, with or without a name, upgrades with 101.
    const std::vector<std::pair<std::optional<std::string>, unsigned>> cases{
        {std::nullopt, 400},
        {"", 400},
        {"desktop", 400},
        {R"({"kind":"phone"})", 400},
        {R"({"name":"x"})", 400},
        {R"({"kind":"cli","name":"agent"})", 101},
        {R"({"kind":"desktop"})", 101},
    };
    for (const auto& [header, status] : cases)
        EXPECT_EQ(handshake_status(socket, header), status) << header.value_or("(none)");
}

TEST_F(DaemonProcess, HostileClientsDoNotTakeItDown) {
    ASSERT_EQ(start().status, 0);
    asio::io_context io;
    {
        // Not HTTP at all.
        asio::local::stream_protocol::socket raw(io);
        raw.connect(asio::local::stream_protocol::endpoint(socket.string()));
        // 64 KiB of non-HTTP bytes; the write's error is ignored because the daemon may hang up
        // partway.
        const std::string garbage(64 * 1024, '\x01');
        boost::system::error_code ec;
        asio::write(raw, asio::buffer(garbage), ec);
    }
    {
        beast::websocket::stream<asio::local::stream_protocol::socket> ws(io);
        beast::get_lowest_layer(ws).connect(asio::local::stream_protocol::endpoint(socket.string()));
        ws.set_option(beast::websocket::stream_base::decorator(
            [](beast::websocket::request_type& request) { request.set("x-rulvo-client", R"({"kind":"cli"})"); }));
        ws.handshake("rulvo", "/");
        boost::system::error_code ec;
        // Nested past any sensible depth: answered as a parse error.
        ws.write(asio::buffer(std::string(50'000, '[')), ec);
        beast::flat_buffer answer;
        ws.read(answer, ec);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_THAT(beast::buffers_to_string(answer.data()), HasSubstr("-32700"));
        // Over the message limit: the daemon closes this connection.
        ws.write(asio::buffer(std::string(11 * 1024 * 1024, ' ')), ec);
        ws.read(answer, ec);
        EXPECT_TRUE(ec);
    }
    // Afterwards a new client is still accepted and the command line still gets an answer.
    EXPECT_EQ(handshake_status(socket, R"({"kind":"desktop"})"), 101u);
    EXPECT_EQ(run_rulvo(home.path(), {"sites"}).status, 0);
}

TEST_F(DaemonProcess, AReaderThatFallsTooFarBehindIsDroppedWhileTheDaemonServesOn) {
    ASSERT_EQ(start().status, 0);
    asio::io_context io;
    WireClient control(io, socket, R"({"kind":"cli"})");
    // One site with a target of 9 MiB makes every `rulvo_sites` answer that large.
    const boost::json::object huge{{"id", "huge.local"},
                                   {"kind", "local"},
                                   {"urls", boost::json::array{}},
                                   {"target", std::string(9 * 1024 * 1024, 'x')},
                                   {"status", "stopped"},
                                   {"enabled", false},
                                   {"auto_start", false},
                                   {"started_by", boost::json::object{{"kind", "cli"}}},
                                   {"requests", 0}};
    // test_seed exists only because start passes --test-control.
    ASSERT_TRUE(
        control.call("test_seed", {boost::json::object{{"sites", boost::json::array{huge}}}}).contains("result"));

    // The dropped reader's own subscription must not take the warning about it back to it.
    const std::vector<std::pair<std::string, boost::json::array>> subscriptions{
        {"rulvo_subscribe_events", {}},
        {"rulvo_subscribe_logs", {boost::json::object{}}},
    };
    for (const auto& [method, params] : subscriptions) {
        WireClient slow(io, socket, R"({"kind":"desktop"})");
        ASSERT_TRUE(slow.call(method, params).contains("result")) << method;
        // Asks for far more than the 256 MiB a reader may fall behind, and reads none of it.
        const std::string ask = R"({"jsonrpc":"2.0","id":"big","method":"rulvo_sites"})";
        // 32 answers of at least 9 MiB each come to at least 288 MiB, more than the 256 MiB a
        // reader may lag behind.
        for (int i = 0; i < 32; ++i) slow.send(ask);
        std::size_t read = 0;
        while (auto message = slow.read()) read += message->size();
        EXPECT_LT(read, 256u * 1024 * 1024) << method;

        auto status = control.call("rulvo_status");
        ASSERT_TRUE(status.contains("result")) << method << ": the daemon no longer answers";
    }
    auto warnings = control.call("rulvo_logs", {boost::json::object{{"contains", "does not keep up"}}});
    // One warning per dropped reader, one for each of the two subscription kinds.
    EXPECT_EQ(warnings["result"].as_array().size(), 2u) << boost::json::serialize(warnings);
}

// Processor time the process has used so far.
std::chrono::milliseconds cpu_time(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // utime and stime are fields 14 and 15; the command name before them is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // i starts at 3 to match that first field, and only fields 14 and 15 are summed; ticks become
    // milliseconds via the clock rate, e.g. 250 ticks at 100 per second give 2500 ms.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The lowest descriptor number the process does not use: with the limit there, it can open nothing more.
rlim_t lowest_free_descriptor(int pid) {
    std::set<rlim_t> used;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid)))
        used.insert(std::stoul(entry.path().filename().string()));
    rlim_t free = 0;
    while (used.contains(free)) ++free;
    return free;
}

TEST_F(DaemonProcess, OutOfDescriptorsTheDaemonWaitsInsteadOfSpinningAndThenAcceptsAgain) {
    ASSERT_EQ(start().status, 0);
    const auto pids = daemon_pids(home.path());
    ASSERT_EQ(pids.size(), 1u);
    const int pid = pids[0];
    rlimit original{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0);
    rlimit exhausted = original;
    // Lowering the soft limit to the lowest free number makes any new descriptor fail, so the
    // daemon cannot accept.
    exhausted.rlim_cur = lowest_free_descriptor(pid);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &exhausted, nullptr), 0);

    // A connection the daemon cannot take stays pending.
    asio::io_context io;
    asio::local::stream_protocol::socket pending(io);
    // The connection completes into the listen backlog even though the daemon cannot accept it.
    pending.connect(asio::local::stream_protocol::endpoint(socket.string()));
    const auto before = cpu_time(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto used = cpu_time(pid) - before;
    // Less than 100 ms of processor time over half a second means the daemon is waiting, not
    // retrying in a tight loop.
    EXPECT_LT(used, std::chrono::milliseconds(100)) << "the daemon spins while it cannot accept";

    // The original limit comes back, after which the pending and new connections must be accepted.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    EXPECT_EQ(handshake_status(socket, R"({"kind":"desktop"})"), 101u);
    // Said once, not at every retry.
    WireClient client(io, socket, R"({"kind":"cli"})");
    auto warnings = client.call("rulvo_logs", {boost::json::object{{"contains", "cannot accept connections"}}});
    EXPECT_EQ(warnings["result"].as_array().size(), 1u) << boost::json::serialize(warnings);
}

TEST_F(DaemonProcess, CommandLine) {
    // Without a daemon the command fails with status 1.
    EXPECT_EQ(run_rulvo(home.path(), {"sites"}).status, 1);  // nothing runs yet
    auto help = run_rulvo(home.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("token"));
    // An unknown subcommand exits with status 2, apart from the status 1 of a failed command.
    EXPECT_EQ(run_rulvo(home.path(), {"site", "dance"}).status, 2);

    ASSERT_EQ(start().status, 0);
    auto empty = run_rulvo(home.path(), {"sites"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_THAT(empty.output, HasSubstr("no sites"));
    auto missing = run_rulvo(home.path(), {"site", "start", "ghost.local"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.output, HasSubstr("No site named ghost.local"));

    auto stopped = run_rulvo(home.path(), {"daemon", "stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    // The lock is gone; the process itself may take a moment more to leave.
    for (int i = 0; i < 100 && daemons_on(home.path()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(daemons_on(home.path()), 0);
    // Stopping also removes the socket file.
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_THAT(run_rulvo(home.path(), {"daemon", "stop"}).output, HasSubstr("not running"));
}

}  // namespace
}  // namespace rulvo_standin::testing
