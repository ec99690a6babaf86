// The dispatcher on the fake platform: names and arguments refused before any body runs, the local commands, and the
// forwarding commands without a daemon connection.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client_env.hpp"
#include "commands/local.hpp"
#include "commands_fixture.hpp"
#include "forwarding_cases.hpp"
#include "rulvo_platform/test_hooks.hpp"
#include "scripted_clock.hpp"

namespace {

using namespace rulvo_desktop_test;
namespace asio = boost::asio;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

class DispatchTest : public CommandsTest {
protected:
    // Whether the supervisor's next wait ends on a wake-up (rather than on its delay, which passes at once here).
    bool supervisor_woken() {
        ScriptedClock clock;
        return await_on(runtime.executor(),
                        [](rulvo_desktop_lib::daemon::Daemon& d, ScriptedClock& c) -> asio::awaitable<bool> {
                            co_return co_await d.wake_signal().wait(std::chrono::milliseconds(1), c);
                        }(daemon(), clock));
    }
};

TEST_F(DispatchTest, RefusesNamesAndArgumentsWithTheShellsOwnWords) {
    const struct {
        std::string command;
        std::string args;
        std::string message;
    } cases[] = {
        // Names: exact, case-sensitive, 4 to 19 bytes.
        {"Status", "{}", "Command Status not found"},
        {"site_", "{}", "Command site_ not found"},
        {"", "{}", "Command  not found"},
        {"ups", "{}", "Command ups not found"},
        {"reveal_daemon_logs_", "{}", "Command reveal_daemon_logs_ not found"},
        {"plugin:event|listen", "{}", "Command plugin:event|listen not found"},
        // A missing key, and null or a wrong type for a required one.
        {"site", "{}", "invalid args `id` for command `site`: command site missing required key id"},
        {"site", R"({"id":5})", "invalid args `id` for command `site`: invalid type: integer `5`, expected a string"},
        {"site", R"({"id":null})", "invalid args `id` for command `site`: invalid type: null, expected a string"},
        {"open_folder", "{}",
         "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
        {"update_notify", R"({"version":1.5})",
         "invalid args `version` for command `update_notify`: invalid type: floating point `1.5`, expected a string"},
        // Parameters are read in order: the first failure is the one answered.
        {"site_update", R"({"update":{"target":"3000"}})",
         "invalid args `id` for command `site_update`: command site_update missing required key id"},
        {"site_update", R"({"id":"web.local","update":{"target":5}})",
         "invalid args `update` for command `site_update`: invalid type: integer `5`, expected a string"},
        // Records and enumerations by their own readers.
        {"site_create", R"({"request":{"target":"3000"}})",
         "invalid args `request` for command `site_create`: missing field `kind`"},
        {"site_create", R"({"request":{"kind":"remote","target":"3000"}})",
         "invalid args `request` for command `site_create`: unknown variant `remote`, expected one of `local`, "
         "`quick`, `domain`"},
        {"key_add", R"({"request":{"name":"work"}})",
         "invalid args `request` for command `key_add`: missing field `token`"},
        {"skill_install", R"({"target":"vim"})",
         "invalid args `target` for command `skill_install`: unknown variant `vim`, expected one of `claude_code`, "
         "`codex`, `cursor`, `mondrel`"},
        // The follow id is an unsigned 32-bit integer.
        {"logs_unfollow", R"({"follow":-1})",
         "invalid args `follow` for command `logs_unfollow`: invalid value: integer `-1`, expected u32"},
        {"logs_unfollow", R"({"follow":4294967296})",
         "invalid args `follow` for command `logs_unfollow`: invalid value: integer `4294967296`, expected u32"},
        {"logs_unfollow", R"({"follow":1.5})",
         "invalid args `follow` for command `logs_unfollow`: invalid type: floating point `1.5`, expected u32"},
        {"logs_unfollow", R"({"follow":null})",
         "invalid args `follow` for command `logs_unfollow`: invalid type: null, expected u32"},
        // An optional one may be missing or null, but not of another type.
        {"show_main_window", R"({"to":7})",
         "invalid args `to` for command `show_main_window`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok()) << c.command << " " << c.args;
        EXPECT_EQ(answer.json, json_text(c.message)) << c.command << " " << c.args;
    }
    // Nothing ran: no window was touched and the supervisor was not woken.
    EXPECT_TRUE(fake.operations().empty());
    EXPECT_FALSE(supervisor_woken());
}

TEST_F(DispatchTest, EveryForwardingCommandAnswersDaemonDownWithoutAConnection) {
    const TunnelError down = TunnelError::daemon_down("not connected");
    ASSERT_EQ(forwarding_cases().size(), 33u);
    for (const auto& c : forwarding_cases()) {
        const Answer answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok()) << c.command;
        EXPECT_EQ(answer.value(), down.into()) << c.command;
    }
    EXPECT_EQ(
        boost::json::serialize(down.into()),
        R"({"code":"daemon_down","hint":"rulvo daemon start","message":"rulvo daemon is not reachable: not connected"})");
    // Arguments are read before the missing connection is noticed.
    EXPECT_EQ(call("site_start").json,
              json_text("invalid args `id` for command `site_start`: command site_start missing required key id"));
}

TEST_F(DispatchTest, ConstantAndStateAnswers) {
    EXPECT_EQ(call("app_edition").json, R"("direct")");
    EXPECT_EQ(call("daemon_connection").json, R"({"state":"connecting","error":null})");
    daemon().update_connection({rulvo_desktop_lib::daemon::ConnectionState::Down, "The daemon connection closed"});
    EXPECT_EQ(call("daemon_connection").json, R"({"state":"down","error":"The daemon connection closed"})");
    // The link's state comes from the file system (its rules have their own tests); uninstalling anything but our own
    // link answers the state unchanged.
    const std::string cli = call("cli_status").json;
    EXPECT_NE(cli.find(R"("link":"/usr/local/bin/rulvo")"), std::string::npos) << cli;
    if (cli.find(R"("state":"installed")") == std::string::npos) {
        EXPECT_EQ(call("cli_uninstall").json, cli);
    }
    // Keys the command does not read are ignored, the shell-supplied names included.
    EXPECT_EQ(call("app_edition", R"({"daemon":1,"app":"x","extra":[]})").json, R"("direct")");
}

TEST_F(DispatchTest, ATestBuildAnswersTheEditionItIsTold) {
    if (!rulvo_platform::test_hooks::compiled_in()) GTEST_SKIP() << "this build was configured without the test hooks";
    const struct {
        const char* told;
        const char* answered;
    } cases[] = {
        {"app_store", R"("app_store")"}, {"direct", R"("direct")"}, {"AppStore", R"("direct")"}, {"", R"("direct")"}};
    for (const auto& c : cases) {
        setenv("RULVO_TEST_EDITION", c.told, 1);
        EXPECT_EQ(call("app_edition").json, c.answered) << c.told;
    }
    unsetenv("RULVO_TEST_EDITION");
    EXPECT_EQ(call("app_edition").json, R"("direct")");
}

TEST_F(DispatchTest, DaemonStartWakesTheSupervisorOnlyWhenTheExecutableIsThere) {
    // No `rulvo` beside the test program: not_found, and nothing is signalled.
    const Answer missing = call("daemon_start");
    EXPECT_EQ(missing.code(), "not_found");
    EXPECT_FALSE(supervisor_woken());

    const std::expected<std::filesystem::path, TunnelError> found = std::filesystem::path("/opt/rulvo/rulvo");
    // Two starts before the supervisor waits count as one wake-up.
    EXPECT_TRUE(rulvo_desktop_lib::commands::daemon_start_with(daemon(), found));
    EXPECT_TRUE(rulvo_desktop_lib::commands::daemon_start_with(daemon(), found));
    EXPECT_TRUE(supervisor_woken());
    EXPECT_FALSE(supervisor_woken());
}

TEST_F(DispatchTest, LogsUnfollowStopsAFollowOnceAndIgnoresUnknownIds) {
    int aborted = 0;
    const std::uint32_t id = daemon().add_follow_abort([&aborted] { ++aborted; });
    const std::string args = fmt::format(R"({{"follow":{}}})", id);
    EXPECT_EQ(call("logs_unfollow", args).json, "null");
    EXPECT_EQ(call("logs_unfollow", args).json, "null");
    EXPECT_EQ(call("logs_unfollow", R"({"follow":4294967295})").json, "null");
    EXPECT_EQ(aborted, 1);
}

TEST_F(DispatchTest, ShowMainWindowNavigatesOnlyWithARoute) {
    listen("main", "navigate");
    fake.clear_operations();
    EXPECT_EQ(call("show_main_window").json, "null");
    const Lines without = fake.operations();
    fake.clear_operations();
    EXPECT_EQ(call("show_main_window", R"({"to":null})").json, "null");
    EXPECT_EQ(fake.operations(), without);
    EXPECT_NE(std::ranges::find(without, "show_window main"), without.end());
    EXPECT_TRUE(delivered("main").empty());

    EXPECT_EQ(call("show_main_window", R"({"to":"/?dialog=settings"})").json, "null");
    EXPECT_EQ(delivered("main"), Lines{R"({"event":"navigate","payload":{"to":"/?dialog=settings"}})"});
}

TEST_F(DispatchTest, QuitAppAnswersAtOnceAndTheApplicationQuits) {
    EXPECT_EQ(call("quit_app").json, "null");
    // The quit task hands its exit to the main thread.
    while (!fake.exit_code() && fake.wait_for_posted(std::chrono::seconds(10))) fake.run_pending();
    EXPECT_EQ(fake.exit_code(), 0);
}

TEST_F(DispatchTest, OpenFolderOpensFoldersOnlyAndReportsTheOpenersFailure) {
    rulvo_test::TempDir dir;
    const auto file = dir.path() / "notes.txt";
    std::ofstream(file) << "x";
    const auto args = [](const std::filesystem::path& p) { return R"({"path":)" + json_text(p.string()) + "}"; };

    EXPECT_EQ(call("open_folder", args(dir.path())).json, "null");
    EXPECT_EQ(operations_named({"open_path"}), Lines{"open_path " + dir.path().string()});

    const Answer refused = call("open_folder", args(file));
    EXPECT_EQ(refused.value(), TunnelError::make(ErrorCode::Internal, file.string() + " is not a folder").into());

    fake.fail_operation("open_path");
    const Answer failed = call("open_folder", args(dir.path()));
    EXPECT_EQ(failed.value(),
              TunnelError::make(ErrorCode::Internal, "injected failure of open_path " + dir.path().string()).into());
}

TEST_F(DispatchTest, UpdateCommandsWithNothingFoundOrDownloaded) {
    // update_check asks the feed; its outcomes are the updater tests'.
    EXPECT_EQ(call("update_download").json, "null");
    EXPECT_EQ(
        call("update_install").value(),
        TunnelError::make(ErrorCode::NotFound, "No update is waiting. Rulvo checks again in a few hours.").into());

    EXPECT_EQ(call("update_notify", R"({"version":"1.4.0"})").json, "null");
    EXPECT_EQ(operations_named({"notify"}),
              Lines{"notify Rulvo 1.4.0 is available | Open Rulvo to see what's new and update."});
    // A notification that cannot be shown is not the command's failure.
    fake.fail_operation("notify");
    EXPECT_EQ(call("update_notify", R"({"version":"1.4.0"})").json, "null");

    // Discarding rebuilds the menu only when it dropped a download.
    fake.clear_operations();
    EXPECT_EQ(call("update_discard").json, "null");
    EXPECT_TRUE(operations_named({"set_status_menu"}).empty());
    auto& pending = app.state<rulvo_desktop_lib::updater::PendingUpdate>();
    pending.ready = rulvo_desktop_lib::updater::ReadyUpdate{};
    pending.ready->update.version = "1.4.0";
    EXPECT_EQ(call("update_discard").json, "null");
    fake.run_pending();
    EXPECT_FALSE(pending.ready.has_value());
    EXPECT_EQ(operations_named({"set_status_menu"}).size(), 1u);
}

TEST_F(DispatchTest, ThePlatformHandsPageCallsToTheDispatcher) {
    fake.set_command_handler(
        [this](rulvo_platform::Invocation invocation) { rulvo_desktop_lib::dispatch(app, std::move(invocation)); });
    fake.page_sends("menubar", rulvo_platform::Origin::local, R"({"cmd":"app_edition","args":{}})");
    fake.page_sends("menubar", rulvo_platform::Origin::local, R"({"cmd":"nope","args":{}})");
    fake.run_pending();
    ASSERT_EQ(fake.page_answers().size(), 2u);
    EXPECT_EQ(fake.page_answers()[0].envelope, R"({"ok":true,"value":"direct"})");
    EXPECT_EQ(fake.page_answers()[1].envelope, R"({"ok":false,"error":"Command nope not found"})");
}

}  // namespace
