// Start-up on the fake platform: the order of its steps, a later launch, a failing setup, the context thread and the
// registration refusals.
#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "client_env.hpp"
#include "lib/run.hpp"
#include "log.hpp"
#include "shell/main_window.hpp"
#include "shell/navigate.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace rulvo_desktop_test;
using rulvo_desktop_lib::App;
using rulvo_desktop_lib::Exit;
using rulvo_desktop_lib::Launch;
using rulvo_desktop_lib::LaunchOptions;
namespace platform = rulvo_platform;

class StartupTest : public testing::Test {
protected:
    // The popover keeps static state between tests, so every test starts by resetting it.
    StartupTest() { rulvo_desktop_lib::shell::popover::reset_for_tests(); }

    // Options that build a fake platform (kept in `fake`) and record the neighbours' steps in `steps`, each with the
    // number of platform operations made before it.
    LaunchOptions options(std::vector<std::string> args = {"rulvo-desktop"}) {
        LaunchOptions o;
        o.args = std::move(args);
        o.working_dir = "/work";
        o.log_dir = m_dir.path() / "logs";
        o.runtime = {2, 1};
        // The launch owns the platform it returns. fake keeps only a raw pointer, which stays
        // valid while that launch lives. prepare_fake sets up failures or other instances before
        // start-up first uses the platform.
        o.make_platform = [this](platform::ShellConfig config,
                                 std::vector<std::string>) -> platform::Result<std::unique_ptr<platform::Platform>> {
            auto made = std::make_unique<platform::FakePlatform>(std::move(config));
            fake = made.get();
            if (prepare_fake) prepare_fake(*made);
            return std::unique_ptr<platform::Platform>(std::move(made));
        };
        o.adopt_identifier_dirs = [this](std::string_view identifier) {
            step("adopt_identifier_dirs " + std::string(identifier));
        };
        o.adopt_autostart = [this](const rulvo_desktop_lib::App&) { step("adopt_autostart"); };
        // Here the supervisor only records its step and signals supervised.
        o.supervise = [this](App) { return record_supervisor(this); };
        return o;
    }

    // A coroutine of its own: the function object that made it may be gone by the time it runs.
    static boost::asio::awaitable<void> record_supervisor(StartupTest* test) {
        test->step("supervise");
        // A promise can be set only once, so a second supervisor would throw instead of passing
        // silently.
        test->supervised.set_value();
        co_return;
    }

    void step(std::string name) {
        std::scoped_lock lock(m_mutex);
        // Each step is tagged with the number of operations recorded so far, for example
        // "supervise after 9" once the nine start operations exist. Before the platform is made,
        // the count is 0.
        steps.push_back(name + " after " + std::to_string(fake != nullptr ? fake->operations().size() : 0));
    }
    Lines recorded() {
        std::scoped_lock lock(m_mutex);
        return steps;
    }

    // Null until make_platform runs, so a test can tell whether start-up ever got as far as
    // building the platform.
    platform::FakePlatform* fake = nullptr;
    std::function<void(platform::FakePlatform&)> prepare_fake;
    std::promise<void> supervised;
    rulvo_test::TempDir m_dir;
    std::mutex m_mutex;
    Lines steps;
};

TEST_F(StartupTest, StepsRunInTheirOrder) {
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch) << launch.error().message;
    // Nothing of the windows before the loop: the single instance is the build's first extension.
    EXPECT_EQ(fake->operations(), (Lines{"single_instance rulvo-desktop | /work"}));
    EXPECT_EQ((*launch)->run(), (Exit{0, {}}));
    ASSERT_EQ(supervised.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    const Lines ops = fake->operations();
    const Lines expected_start{"single_instance rulvo-desktop | /work",
                               "create_window main",
                               "create_window menubar",
                               "restore_window_state main",
                               "create_status_item rulvo",
                               "prepare_panel menubar",
                               "set_panel_level menubar 25",
                               "set_panel_collection_behaviour menubar 0x151",
                               "add_panel_style menubar 128"};
    // Only the prefix is compared, so the operations that follow it are free.
    ASSERT_GE(ops.size(), expected_start.size());
    EXPECT_EQ(Lines(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(expected_start.size())), expected_start);
    // The folder adoption precedes the shell; the login item and the supervisor follow the setup step.
    const std::string after_setup = " after " + std::to_string(expected_start.size());
    EXPECT_EQ(recorded(), (Lines{"adopt_identifier_dirs ai.mondrel.rulvo after 0", "adopt_autostart" + after_setup,
                                 "supervise" + after_setup}));
    EXPECT_TRUE(fake->window("main")->visible);
    EXPECT_FALSE(fake->window("menubar")->visible);

    // The UI events are mounted: "navigate" reaches the main page under its name.
    App& app = (*launch)->app();
    // The page listens the way the fixture's listen does, so show_main delivers exactly one
    // message.
    fake->page_sends("main", platform::Origin::local,
                     R"({"cmd":"plugin:event|listen","args":{"event":"navigate","handler":1}})");
    rulvo_desktop_lib::shell::show_main(app, "/?dialog=keys");
    ASSERT_EQ(fake->delivered_events().size(), 1U);
    EXPECT_EQ(fake->delivered_events()[0].message, R"({"event":"navigate","payload":{"to":"/?dialog=keys"}})");

    // The main window's state is saved as the process ends; the popover's never is.
    fake->clear_operations();
    // The exit is recorded first, then the save of the main window only.
    fake->exit(0);
    EXPECT_EQ(fake->operations(), (Lines{"exit 0", "save_window_state main"}));
}

TEST_F(StartupTest, ALaterLaunchHandsOverAndEndsWithZeroBeforeAnyWindow) {
    prepare_fake = [](platform::FakePlatform& f) { f.set_other_instance_running(true); };
    auto launch = Launch::prepare(options({"rulvo-desktop", "--hidden"}));
    // A second instance fails prepare with status 0 and no message, so the process ends quietly.
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), (Exit{0, {}}));
    // The folder adoption ran; the build ended at its first extension, before the log files and any window.
    EXPECT_EQ(recorded(), (Lines{"adopt_identifier_dirs ai.mondrel.rulvo after 0"}));
    // The log folder is never created, which shows the log outputs are set up after the
    // single-instance check.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "logs"));
}

TEST_F(StartupTest, AFailingSetupEndsStartUpWithoutAdoptionOrSupervisor) {
    prepare_fake = [](platform::FakePlatform& f) { f.fail_operation("create_status_item"); };
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch);
    // A status item failure surfaces through the setup hook, and its message nests the platform's
    // error inside two prefixes.
    EXPECT_EQ((*launch)->run(), (Exit{1,
                                      "Failed to setup app: error encountered during setup hook: injected failure "
                                      "of create_status_item rulvo"}));
    // Destroying the launch ends the runtime, so by this point any supervisor spawned would
    // already have recorded its step.
    launch->reset();  // the runtime has ended: a supervisor spawned by mistake would have run by now
    EXPECT_EQ(recorded(), (Lines{"adopt_identifier_dirs ai.mondrel.rulvo after 0"}));
}

TEST_F(StartupTest, AWindowThatCannotBeCreatedEndsStartUp) {
    prepare_fake = [](platform::FakePlatform& f) { f.fail_operation("create_window"); };
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch);
    // Here the error has no "setup hook" part, unlike the status item failure.
    EXPECT_EQ((*launch)->run(), (Exit{1, "Failed to setup app: injected failure of create_window main"}));
}

TEST_F(StartupTest, BuildFailuresEndStartUp) {
    auto without_shell = options();
    without_shell.make_platform =
        [](platform::ShellConfig, std::vector<std::string>) -> platform::Result<std::unique_ptr<platform::Platform>> {
        return platform::fail("cannot open the display");
    };
    // A platform that cannot be made and a failing single-instance check both end with status 1
    // and the build prefix.
    EXPECT_EQ(Launch::prepare(without_shell).error(),
              (Exit{1, "error while building the Rulvo desktop app: cannot open the display"}));

    prepare_fake = [](platform::FakePlatform& f) { f.fail_operation("single_instance"); };
    EXPECT_EQ(Launch::prepare(options()).error(),
              (Exit{1,
                    "error while building the Rulvo desktop app: injected failure of single_instance rulvo-desktop "
                    "| /work"}));
}

TEST_F(StartupTest, HiddenStartsWithTheMainWindowHidden) {
    auto launch = Launch::prepare(options({"rulvo-desktop", "--hidden"}));
    ASSERT_TRUE(launch);
    EXPECT_EQ((*launch)->run(), (Exit{0, {}}));
    // With --hidden, run still returns 0, but the main window is not shown.
    EXPECT_FALSE(fake->window("main")->visible);
    ASSERT_EQ(supervised.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(StartupTest, LogsAtInfoToTheLogFile) {
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch);
    auto logger = rulvo_desktop_lib::log_target("rulvo_desktop_lib::shell");
    // Info is the lowest level written, so the debug line below must be dropped.
    logger->info("an info line");
    logger->debug("a debug line");
    logger->flush();
    std::ifstream in(m_dir.path() / "logs" / "Rulvo.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[rulvo_desktop_lib::shell][info] an info line"), std::string::npos) << text;
    EXPECT_EQ(text.find("a debug line"), std::string::npos);
}

// Nothing flushes here: what a crash would leave is what the file holds now.
TEST_F(StartupTest, WarningsAreOnDiskWhenTheCallReturnsAndTheRestSoonAfter) {
    // One logger is made before prepare and one after, so the file outputs must reach loggers made
    // earlier as well.
    const auto made_before = rulvo_desktop_lib::log_target("rulvo_desktop_lib::shell");
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch);
    const auto file = m_dir.path() / "logs" / "Rulvo.log";
    auto on_disk = [&file] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto made_after = rulvo_desktop_lib::log_target("rulvo_desktop_lib::startup_test");

    made_before->info("an info line");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Info lines reach the disk later, so the file is polled every 50 ms for up to five seconds.
    while (on_disk().find("an info line") == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(on_disk().find("[rulvo_desktop_lib::shell][info] an info line"), std::string::npos) << on_disk();

    struct Case {
        std::string line;
        std::function<void()> write;
    };
    const std::vector<Case> cases{
        {"[rulvo_desktop_lib::shell][warning] a warning", [&] { made_before->warn("a warning"); }},
        {"[rulvo_desktop_lib::startup_test][error] an error", [&] { made_after->error("an error"); }},
        // The page's log lines go through the default logger.
        {"[rulvo_desktop_lib][error] window error: boom", [] { spdlog::error("window error: boom"); }},
    };
    // Each warning or error must already be in the file the moment its call returns, with no
    // flush.
    for (const auto& c : cases) {
        c.write();
        EXPECT_NE(on_disk().find(c.line), std::string::npos) << c.line << " is not in\n" << on_disk();
    }
}

// Outside text that a message quotes cannot start an entry of its own in the log file, whoever logs it.
TEST_F(StartupTest, EveryEntryStaysOnItsOneLineInTheLogFile) {
    auto launch = Launch::prepare(options());
    ASSERT_TRUE(launch);
    EXPECT_EQ((*launch)->run(), (Exit{0, {}}));
    // forged imitates the prefix of a complete log entry.
    const std::string forged = "[2001-01-01][00:00:00][rulvo_desktop_lib::updater][error] forged";

    // The line break must be written as the two characters \n, so forged stays on the warning's
    // own line.
    rulvo_desktop_lib::log_target("rulvo_desktop_lib::shell")->warn("written directly\n{}", forged);
    // A page's route that is no app path is logged as it came.
    fake->page_sends("main", platform::Origin::local,
                     R"({"cmd":"show_main_window","args":{"to":"x\n)" + forged + R"("}})");
    // The page still gets a successful answer even though the navigation is ignored.
    ASSERT_FALSE(fake->page_answers().empty());
    EXPECT_EQ(fake->page_answers().back().envelope, R"({"ok":true,"value":null})");
    spdlog::default_logger()->flush();

    std::ifstream in(m_dir.path() / "logs" / "Rulvo.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.find("forged") != std::string::npos) lines.push_back(line);
    }
    // Exactly two lines contain forged, so neither message started an entry of its own.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].ends_with("[rulvo_desktop_lib::shell][warning] written directly\\n" + forged)) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("[rulvo_desktop_lib::shell][warning] ignoring a navigation to x\\n" + forged +
                                   ": not an app path"))
        << lines[1];
}

// The lines of the log files in `folder`, the backup's first.
std::vector<std::string> log_lines(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    // The backup is read first so that the lines come out in the order they were written.
    for (const char* name : {"Rulvo.1.log", "Rulvo.log"}) {
        std::ifstream in(folder / name, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// A message reads back exactly from its entry, and a long one is cut on a whole character or escape.
TEST(LogFile, WritesEachMessageSoItReadsBackExactly) {
    rulvo_test::TempDir logs;
    ASSERT_TRUE(rulvo_desktop_lib::set_up_log_outputs(logs.path(), "Rulvo.log"));
    // A message longer than 8192 bytes is cut. The count in the marker is of input bytes dropped:
    // 8191 a's plus a line break would make 8193 written bytes, so the line break is dropped and
    // the marker says "1 byte". With 8190 a's, the three-byte character would end past the limit,
    // so that character and the z are dropped, which is 4 bytes.
    constexpr std::size_t limit = 8192;
    const std::string a(limit, 'a');
    const struct {
        const char* what;
        std::string message;
        std::string written;
    } cases[] = {
        {"a backslash", R"(C:\Users\x)", R"(C:\\Users\\x)"},
        {"the text \\n", R"(one\ntwo)", R"(one\\ntwo)"},
        {"a line break", "one\ntwo", R"(one\ntwo)"},
        {"tab and CR", "a\tb\rc", R"(a\tb\rc)"},
        {"U+2028", "a\xe2\x80\xa8z", R"(a\u2028z)"},
        {"U+2029", "a\xe2\x80\xa9z", R"(a\u2029z)"},
        {"a lone 0xff", "a\xffz", R"(a\xffz)"},
        {"a truncated sequence", "a\xe6\x97z", R"(a\xe6\x97z)"},
        {"an overlong slash", "a\xc0\xafz", R"(a\xc0\xafz)"},
        {"valid non-ASCII", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
        {"exactly at the limit", a, a},
        {"one byte over", a + "b", a + "\u2026 [cut 1 byte]"},
        {"an escape across the limit", a.substr(1) + "\n", a.substr(1) + "\u2026 [cut 1 byte]"},
        {"a byte escape across the limit", a.substr(3) + "\xff", a.substr(3) + "\u2026 [cut 1 byte]"},
        {"a character across the limit", a.substr(2) + "\xe6\x97\xa5z", a.substr(2) + "\u2026 [cut 4 bytes]"},
    };
    for (const auto& c : cases) spdlog::info("{}", c.message);
    spdlog::default_logger()->flush();

    const auto lines = log_lines(logs.path());
    // One line per case shows that every control byte was escaped and no entry spilled onto a
    // second line.
    ASSERT_EQ(lines.size(), std::size(cases));
    const std::string before = "[rulvo_desktop_lib][info] ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = lines[i].find(before);
        ASSERT_NE(at, std::string::npos) << lines[i];
        // Only the text after the logger and level prefix is compared.
        EXPECT_EQ(lines[i].substr(at + before.size()), cases[i].written) << cases[i].what;
    }
}

// The file and its one backup hold 80,000 bytes; a few long entries, such as a page's, must not take all of it.
TEST(LogFile, LongEntriesLeaveTheHistoryBeforeThem) {
    rulvo_test::TempDir logs;
    ASSERT_TRUE(rulvo_desktop_lib::set_up_log_outputs(logs.path(), "Rulvo.log"));
    spdlog::info("the history before them");
    constexpr int long_entries = 6;
    // Each 45,000-byte message is cut to 8192 bytes, which drops 45000 − 8192 = 36808 bytes, the
    // figure in every marker.
    for (int i = 0; i < long_entries; ++i) spdlog::info("{}", std::string(45000, 'p'));
    spdlog::default_logger()->flush();

    const auto lines = log_lines(logs.path());
    EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.ends_with("[cut 36808 bytes]"); }),
              long_entries);
    // Six cut entries take about 49 KB, which is under the 80,000 bytes kept, so the first line
    // survives.
    EXPECT_TRUE(std::ranges::any_of(
        lines, [](const auto& line) { return line.ends_with("[rulvo_desktop_lib][info] the history before them"); }));
}

TEST_F(StartupTest, TheContextIsBuiltOnAThreadWith8MiBOfStack) {
    std::size_t stack = 0;
    auto built = rulvo_desktop_lib::build_context_on_thread([&stack] {
        pthread_attr_t attributes;
        // pthread_getattr_np is a glibc call that reports the attributes of the calling thread,
        // which here is the thread the context is built on.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return rulvo_desktop_lib::run::inner();
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(built->identity.identifier, "ai.mondrel.rulvo");
    // 8 MiB is 8,388,608 bytes, and a larger stack also passes.
    EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

TEST_F(StartupTest, AContextThatCannotBeBuiltEndsWith101) {
    auto o = options();
    // A context builder that throws turns into exit status 101.
    o.build_context = []() -> rulvo_desktop_lib::AppContext { throw std::runtime_error("no icon"); };
    const auto launch = Launch::prepare(std::move(o));
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error().status, 101);
    // No step ran and no platform was made, because fake is still null.
    EXPECT_TRUE(recorded().empty()) << "nothing after the context may run";
    EXPECT_EQ(fake, nullptr);
}

TEST(Registration, ACommandNameListedTwiceIsRefused) {
    const std::string_view unique[] = {"status", "shutdown", "quit_app"};
    // A list with no repeated names passes.
    EXPECT_TRUE(rulvo_desktop_lib::check_command_names(unique));
    const std::string_view twice[] = {"status", "quit_app", "shutdown", "quit_app"};
    // The error names the repeated command, here quit_app.
    EXPECT_EQ(rulvo_desktop_lib::check_command_names(twice).error(),
              "Command 'quit_app' is registered multiple times. Remove the duplicate registration.");
}

TEST(Registration, AnEventNameRegisteredTwiceIsRefused) {
    rulvo_desktop_lib::EventRegistry registry;
    // A second event type registered under a name already taken is refused, whatever its payload
    // type.
    ASSERT_TRUE(registry.add<rulvo_desktop_lib::shell::Navigate>("navigate"));
    EXPECT_EQ(registry.add<rulvo_desktop_lib::daemon::DaemonConnection>("navigate").error(),
              "Another event with name navigate is already registered!");
}

TEST(Registration, TheApplicationsEventsInOrder) {
    const auto registry = rulvo_desktop_lib::application_events();
    ASSERT_TRUE(registry);
    Lines names;
    // The six names are read in the order events() yields them, and the test expects that exact
    // order.
    for (const auto& [name, payload] : registry->events()) names.push_back(name);
    EXPECT_EQ(names, (Lines{"daemon-connection", "daemon-event", "followed-log", "navigate", "update-progress",
                            "update-requested"}));
}

}  // namespace
