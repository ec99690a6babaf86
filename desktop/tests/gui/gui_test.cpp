// Starts the real GTK backend under the display (Xvfb in scripts/test) and checks what the fixture
// page reports. Each test leaves a screenshot in the artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "descendants.hpp"

extern char** environ;

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProgramRun {
    int status = -1;
    std::string output;
    std::string errors;  // what it wrote to standard error
};

// The lines GTK, GDK or GLib log as critical or as a warning: each one is a fault of ours or of a toolkit call.
std::vector<std::string> toolkit_warnings(const std::string& errors) {
    static const std::regex warning(R"((Gtk|Gdk|GLib(-[A-Za-z]+)?)-(CRITICAL|WARNING) \*\*)");
    std::vector<std::string> found;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, warning)) found.push_back(line);
    }
    return found;
}

class GuiTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
        rulvo_test::adopt_descendants();
        home = fs::temp_directory_path() / ("rulvo-gui-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
        fs::create_directories(RULVO_ARTIFACTS);
    }
    void TearDown() override {
        if (home.empty()) return;
        EXPECT_EQ(rulvo_test::end_descendants(rulvo_test::exit_grace), std::vector<std::string>{})
            << "processes outlived the programs";
        fs::remove_all(home);
    }

    // The command line that runs a program with the per-user folders inside this test's own home.
    std::string with_home(const std::string& arguments) const {
        return "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
               (home / "cache").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' " + arguments;
    }

    // Runs a program to its end; answers its exit status, output and standard error.
    ProgramRun run(const std::string& arguments) const {
        const fs::path errors = home / "stderr.txt";
        const std::string command = with_home(arguments) + " 2> '" + errors.string() + "'";
        ProgramRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return result;
    }

    // Runs the probe; any toolkit warning on its standard error fails the test.
    json::object probe(const std::string& options) const {
        const ProgramRun ran = run(std::string(RULVO_PROBE) + " " + options);
        EXPECT_EQ(ran.status, 0) << ran.output << ran.errors;
        EXPECT_EQ(toolkit_warnings(ran.errors), std::vector<std::string>{}) << ran.errors;
        boost::system::error_code ec;
        json::value report = json::parse(ran.output, ec);
        if (ec || !report.is_object()) {
            ADD_FAILURE() << "the probe printed no report: " << ran.output;
            return {};
        }
        return report.as_object();
    }

    static std::string artifact(const std::string& name) { return (fs::path(RULVO_ARTIFACTS) / name).string(); }

    fs::path home;
};

json::value resolved(const json::value& value) { return json::value{{"resolved", value}}; }
json::value rejected(const json::value& value) { return json::value{{"rejected", value}}; }

const json::value* page(const json::object& report, const char* label) { return report.if_contains(label); }

TEST_F(GuiTest, PageBridgePolicyAndStorage) {
    const std::string shot = artifact("page-bridge.png");
    const json::object report = probe("--focus --screenshot " + shot);
    const json::value* main = page(report, "main");
    ASSERT_NE(main, nullptr) << json::serialize(report);
    const json::object& m = main->as_object();

    EXPECT_EQ(m.at("page"), "/");
    EXPECT_EQ(m.at("module_loaded"), true);
    EXPECT_EQ(m.at("inline_script_blocked"), true) << "the content security policy let an inline script run";
    EXPECT_EQ(m.at("echo"), resolved(json::parse(R"({"text":"quote \" tag </script> separator \u2028 end"})")));
    EXPECT_EQ(
        m.at("fail"),
        rejected(json::parse(R"({"code":"not_found","message":"no site \"x\" </script>","hint":"check the id"})")));
    EXPECT_EQ(m.at("whoami"), resolved("main"));
    EXPECT_EQ(m.at("ungranted"), rejected(R"(plugin:window|set_size not allowed on window "main")"));
    EXPECT_EQ(m.at("unsupported"), rejected("plugin:app|name is not supported"));
    const json::value event_text = json::string("</script>\xE2\x80\xA8");
    EXPECT_EQ(m.at("events"),
              (json::array{json::object{{"n", 1}, {"text", event_text}}, json::object{{"n", 2}, {"text", event_text}},
                           json::object{{"n", 3}, {"text", event_text}}}));
    EXPECT_EQ(m.at("stored_before"), nullptr);

    // The hidden popover window loads its own page and holds its own grants.
    const json::value* menubar = page(report, "menubar");
    ASSERT_NE(menubar, nullptr) << json::serialize(report);
    EXPECT_EQ(menubar->at("page"), "/menubar");
    EXPECT_EQ(menubar->at("whoami"), resolved("menubar"));
    EXPECT_EQ(menubar->at("ungranted"), resolved(nullptr));  // set_size is granted to the popover
    EXPECT_TRUE(fs::exists(shot));

    EXPECT_EQ(report.at("restarted"), false);

    // The popover panel takes the focus when shown and reports losing it when the main window is focused.
    const json::array& window_events = report.at("window_events").as_array();
    const auto at = [&](const json::value& wanted, std::size_t from) {
        return std::find(window_events.begin() + static_cast<std::ptrdiff_t>(from), window_events.end(), wanted) -
               window_events.begin();
    };
    const auto panel_focused = static_cast<std::size_t>(at(json::array{"menubar", "focused"}, 0));
    ASSERT_LT(panel_focused, window_events.size()) << json::serialize(window_events);
    const auto panel_lost = static_cast<std::size_t>(at(json::array{"menubar", "focus_lost"}, panel_focused));
    ASSERT_LT(panel_lost, window_events.size()) << json::serialize(window_events);
    EXPECT_LT(static_cast<std::size_t>(at(json::array{"main", "focused"}, panel_lost)), window_events.size())
        << json::serialize(window_events);

    // A second start, which then restarts itself, finds what the first one stored.
    const json::object again = probe("--restart");
    ASSERT_NE(page(again, "main"), nullptr) << json::serialize(again);
    EXPECT_EQ(again.at("restarted"), true);
    EXPECT_EQ(page(again, "main")->at("stored_before"), "kept");
    EXPECT_EQ(page(again, "menubar")->at("stored_before"), "kept");
}

TEST_F(GuiTest, PagesStayOnTheApplicationAndAPageFromElsewhereReachesNothing) {
    const json::object report = probe("--foreign");
    ASSERT_TRUE(report.contains("elsewhere")) << json::serialize(report);
    const json::object& elsewhere = report.at("elsewhere").as_object();

    // The main page's `location` change was refused: the page is still there and the server never asked.
    EXPECT_EQ(elsewhere.at("still_here"), "rulvo://localhost/");
    const json::array& requests = elsewhere.at("requests").as_array();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), json::value("/stray")), 0) << json::serialize(requests);

    // The page forced in from the server holds the bridge's handler, but every call is refused.
    EXPECT_EQ(elsewhere.at("report"), json::parse(R"({
                "command": {"ok": false, "error": "whoami not allowed from a page outside the application"},
                "shell": {"ok": false,
                          "error": "plugin:clipboard-manager|write_text not allowed from a page outside the application"}
              })"));
}

TEST_F(GuiTest, StatusItemEmbedsInATrayHost) {
    pid_t tray = 0;
    const char* trayer_args[] = {"trayer",  "--edge",   "top", "--align",       "right", "--widthtype",
                                 "request", "--height", "32",  "--SetDockType", "true",  nullptr};
    ASSERT_EQ(posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(trayer_args), environ), 0);
    std::this_thread::sleep_for(1s);  // the host claims the tray selection

    const std::string shot = artifact("status-item.png");
    const json::object report = probe("--tray --click-tray --screenshot " + shot);
    kill(tray, SIGTERM);
    waitpid(tray, nullptr, 0);

    ASSERT_EQ(report.if_contains("tray_embedded") ? *report.if_contains("tray_embedded") : json::value(), true);
    // Presses and releases, with the item's frame in logical units.
    const json::array& events = report.at("tray_events").as_array();
    std::vector<std::string> clicks;
    for (const json::value& event : events) {
        EXPECT_EQ(event.at("id"), "rulvo");
        EXPECT_EQ(event.at("units"), "logical");
        const json::array& rect = event.at("rect").as_array();
        EXPECT_GT(rect[2].to_number<double>(), 0);
        EXPECT_GT(rect[3].to_number<double>(), 0);
        clicks.push_back(json::value_to<std::string>(event.at("kind")) + " " +
                         json::value_to<std::string>(event.at("button")) + " " +
                         json::value_to<std::string>(event.at("state")));
    }
    EXPECT_EQ(clicks,
              (std::vector<std::string>{"click left down", "click left up", "click right down", "click right up"}));
    // The right click opened the menu, whose item was then chosen.
    EXPECT_EQ(report.at("menu_events"), (json::array{json::array{"quit", "rulvo"}}));
    ASSERT_NE(page(report, "main"), nullptr);
    EXPECT_EQ(page(report, "main")->at("module_loaded"), true);
    EXPECT_TRUE(fs::exists(shot));
}

// Each test names the application after itself, so its instance socket is its own.
std::string test_identifier() { return "ai.mondrel.rulvo.test" + std::to_string(getpid()); }

fs::path socket_of(const std::string& identifier) {
    std::string name = identifier;
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return fs::path("/tmp") / (name + "_si.sock");
}

std::vector<json::value> json_lines(const std::string& text) {
    std::vector<json::value> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            boost::system::error_code ec;
            json::value value = json::parse(line, ec);
            lines.push_back(ec ? json::value(line) : std::move(value));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

sockaddr_un unix_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    return address;
}

// Whether anything, a dangling link included, is at `path`.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

class InstanceTest : public GuiTest {
protected:
    void TearDown() override {
        if (first_pid > 0) {
            kill(first_pid, SIGKILL);
            waitpid(first_pid, nullptr, 0);
        }
        fs::remove(socket);  // named after this test's process, so never another's
        GuiTest::TearDown();
    }

    // Starts a first launch that waits for one hand-over, printing it to `first_output`, and waits until it listens.
    void start_first() {
        first_output = home / "first.out";
        fs::remove(socket);
        // The shell becomes the probe, so `first_pid` is the instance itself.
        const std::string first =
            "exec " + with_home(std::string(RULVO_PROBE) + " --instance --wait-handover --identifier " + identifier +
                                " > '" + first_output.string() + "'");
        const char* shell_args[] = {"sh", "-c", first.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&first_pid, "sh", nullptr, nullptr, const_cast<char**>(shell_args), environ), 0);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(fs::exists(socket)) << "the first launch never listened";
    }

    // Waits for the first launch to end; its wait status.
    int wait_first() {
        int status = -1;
        waitpid(first_pid, &status, 0);
        first_pid = 0;
        return status;
    }

    const std::string identifier = test_identifier();
    const fs::path socket = socket_of(identifier);
    fs::path first_output;
    pid_t first_pid = 0;
};

TEST_F(InstanceTest, SecondLaunchHandsOverToTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start_first());
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string shot = artifact("single-instance.png");
    EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);

    const ProgramRun second = run(std::string(RULVO_PROBE) + " --instance --identifier " + identifier + " --hidden");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(json_lines(second.output), (std::vector<json::value>{json::value{{"role", "handed_over"}}}));

    const int status = wait_first();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(present(socket)) << "the instance left its socket behind when it quit";
    std::ifstream in(first_output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = json_lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0], (json::value{{"role", "primary"}}));
    const json::array expected_args{RULVO_PROBE, "--instance", "--identifier", identifier, "--hidden"};
    EXPECT_EQ(lines[1], (json::value{{"handed", expected_args}, {"cwd", "/probe"}}));
    fs::remove(socket);
}

TEST_F(InstanceTest, InstanceSocketPathHeldByAnotherFileIsLeftAlone) {
    { std::ofstream(socket) << "not ours"; }
    const ProgramRun ran = run(std::string(RULVO_PROBE) + " --instance --identifier " + identifier);
    EXPECT_EQ(ran.status, 0);
    // It runs on as the only instance without talking to the file or replacing it.
    EXPECT_EQ(json_lines(ran.output), (std::vector<json::value>{json::value{{"role", "primary"}}}));
    EXPECT_TRUE(fs::is_regular_file(socket));
    fs::remove(socket);
}

// A socket at the instance address that another user listens on, though the file passes for ours (as one put there
// between the owner check and the connect would): the launch tells it nothing and runs on as the only instance.
TEST_F(InstanceTest, ALaunchTellsAnotherUsersListenerNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    fs::remove(socket);
    std::array<int, 2> ready{};
    std::array<int, 2> heard{};
    ASSERT_EQ(pipe(ready.data()), 0);
    ASSERT_EQ(pipe(heard.data()), 0);
    const pid_t foreign = fork();
    ASSERT_GE(foreign, 0);
    if (foreign == 0) {
        // As nobody: listen at the address and report how many bytes the first connection brought.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unix_address(socket);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        const int peer = accept(fd, nullptr, nullptr);
        long total = 0;
        std::array<char, 4096> buffer{};
        for (ssize_t got = 0; (got = read(peer, buffer.data(), buffer.size())) > 0;) total += got;
        _exit(write(heard[1], &total, sizeof(total)) == sizeof(total) ? 0 : 5);
    }
    close(ready[1]);
    close(heard[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    ASSERT_EQ(chown(socket.c_str(), getuid(), getgid()), 0);

    const ProgramRun ran = run(std::string(RULVO_PROBE) + " --instance --identifier " + identifier + " --secret-arg");
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(json_lines(ran.output), (std::vector<json::value>{json::value{{"role", "primary"}}}));
    long total = -1;
    EXPECT_EQ(read(heard[0], &total, sizeof(total)), static_cast<ssize_t>(sizeof(total)));
    EXPECT_EQ(total, 0) << "the launch sent its arguments to another user";
    kill(foreign, SIGKILL);
    waitpid(foreign, nullptr, 0);
    close(ready[0]);
    close(heard[0]);
    fs::remove(socket);
}

// A peer that sends a hand-over line without end is cut off at a small size, and the instance goes on taking
// launches.
TEST_F(InstanceTest, ARunningInstanceReadsABoundedHandOver) {
    ASSERT_NO_FATAL_FAILURE(start_first());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unix_address(socket);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    const std::string chunk(64 * 1024, 'x');
    constexpr std::size_t offered = 16 * 1024 * 1024;
    std::size_t sent = 0;
    int failure = 0;
    while (sent < offered) {
        const ssize_t wrote = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (wrote < 0) {
            failure = errno;
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    close(fd);
    EXPECT_TRUE(failure == EPIPE || failure == ECONNRESET) << "sent " << sent << " bytes, error " << failure;
    EXPECT_LT(sent, offered);

    const ProgramRun second = run(std::string(RULVO_PROBE) + " --instance --identifier " + identifier);
    EXPECT_EQ(json_lines(second.output), (std::vector<json::value>{json::value{{"role", "handed_over"}}}));
    const int status = wait_first();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the instance took no launch after the long line";
}

// An instance ended by the session (SIGTERM) removes its socket, but not one another instance has put in its place
// meanwhile: that one is where the other takes its launches.
TEST_F(InstanceTest, AnEndedInstanceRemovesOnlyTheSocketItMade) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by another's socket" : "its own socket");
        ASSERT_NO_FATAL_FAILURE(start_first());
        int other = -1;
        struct stat others {};
        if (replaced) {
            fs::remove(socket);
            other = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = unix_address(socket);
            ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            ASSERT_EQ(listen(other, 4), 0);
            ASSERT_EQ(lstat(socket.c_str(), &others), 0);
        }
        kill(first_pid, SIGTERM);
        const int status = wait_first();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        struct stat after {};
        if (replaced) {
            ASSERT_EQ(lstat(socket.c_str(), &after), 0) << "the instance removed another's socket";
            EXPECT_EQ(after.st_ino, others.st_ino);
            close(other);
        } else {
            EXPECT_FALSE(present(socket)) << "the instance left its socket behind on SIGTERM";
        }
    }
}

}  // namespace
