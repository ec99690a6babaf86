// The administrator step: its data, the macOS script as text, the fixed shell script run for real (unprivileged) on
// temporary folders with hostile paths, and the outcome rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "context.hpp"
#include "desktop/platform/admin.hpp"
#include "rulvo_platform/fake_platform.hpp"
#include "temp_folder.hpp"

namespace rulvo_desktop_test {
namespace {

namespace fs = std::filesystem;
using namespace rulvo_desktop_lib::desktop::platform;
using rulvo_platform::ProcessOutcome;
using rulvo_rpc::error::ErrorCode;

// Runs argv as it is (no pkexec), collecting standard error.
ProcessOutcome run(const std::vector<std::string>& argv) {
    // Standard error goes through a pipe. The child moves the write end onto fd 2 and uses execv,
    // which does no PATH search, so argv[0] must be a full path; 127 means the exec itself failed.
    // The parent closes its write end so that read returns 0 once the child exits. A child that
    // did not exit normally (for example, killed by a signal) is reported as 128. Standard output
    // is not captured.
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        std::vector<char*> raw;
        // execv takes non-const pointers but does not change the strings, which live in argv until
        // the call.
        for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));  // NOLINT
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ProcessOutcome out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.standard_error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return out;
}

// Arguments are, in order: the target, the link, the link's folder, and the former link when there
// is one. A former link changes the action to link_and_remove_former.
TEST(AdminStep, LinkAndUnlinkAsData) {
    EXPECT_EQ(link_step("/app/rulvo", "/usr/local/bin/rulvo", std::nullopt),
              (AdminStep{AdminAction::link,
                         "Rulvo wants to add the rulvo command to Terminal.",
                         {"/app/rulvo", "/usr/local/bin/rulvo", "/usr/local/bin"}}));
    EXPECT_EQ(link_step("/app/rulvo", "/usr/local/bin/rulvo", fs::path("/usr/local/bin/tunnel")),
              (AdminStep{AdminAction::link_and_remove_former,
                         "Rulvo wants to add the rulvo command to Terminal.",
                         {"/app/rulvo", "/usr/local/bin/rulvo", "/usr/local/bin", "/usr/local/bin/tunnel"}}));
    // A link without a folder of its own goes to the standard one.
    EXPECT_EQ(link_step("/app/rulvo", "rulvo", std::nullopt).arguments[2], "/usr/local/bin");
    EXPECT_EQ(unlink_step("/usr/local/bin/rulvo"), (AdminStep{AdminAction::unlink,
                                                              "Rulvo wants to remove the rulvo command from Terminal.",
                                                              {"/usr/local/bin/rulvo"}}));
}

// AppleScript numbers argv items from 1, and the prompt is always the last item. Every path enters
// the shell text only through "quoted form of", so paths are never written into the script itself.
TEST(AdminStep, MacScriptTextAndArguments) {
    EXPECT_EQ(osascript_script(AdminAction::link_and_remove_former),
              "on run argv\n"
              "do shell script \"/bin/mkdir -p -- \" & quoted form of (item 3 of argv) & \" && /bin/ln -sfn -- \" & "
              "quoted form of (item 1 of argv) & \" \" & quoted form of (item 2 of argv) & \" && /bin/rm -f -- \" & "
              "quoted form of (item 4 of argv) & \"\" with prompt (last item of argv) with administrator privileges\n"
              "end run");
    EXPECT_EQ(osascript_shell_command(AdminAction::unlink), "/bin/rm -f -- \" & quoted form of (item 1 of argv) & \"");
    // Without a former link the text never refers to item 4, which is then the prompt.
    EXPECT_EQ(osascript_shell_command(AdminAction::link).find("item 4"), std::string::npos);

    // This path holds quotes and AppleScript. It arrives as a separate argv item after the
    // unchanged link script.
    const std::string hostile = "/tmp/a \" & do shell script \"rm -rf /\" & \"";
    const auto argv = osascript_argv(link_step(hostile, "/usr/local/bin/rulvo", std::nullopt));
    EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/osascript", "-e", osascript_script(AdminAction::link), hostile,
                                              "/usr/local/bin/rulvo", "/usr/local/bin",
                                              "Rulvo wants to add the rulvo command to Terminal."}));
    EXPECT_EQ(osascript_argv(unlink_step("/usr/local/bin/rulvo")).back(),
              "Rulvo wants to remove the rulvo command from Terminal.");
}

// The first four elements are the same whatever the paths; the paths follow as separate arguments:
// target, link, the link's folder ("/b"), and the former link.
TEST(AdminStep, PathsNeverChangeTheScript) {
    const auto plain = shell_argv(link_step("/a", "/b/c", fs::path("/d")));
    const auto hostile = shell_argv(link_step("-rf $(reboot)", "/b/'x\"\n;y", fs::path("`id`")));
    ASSERT_EQ(plain.size(), hostile.size());
    EXPECT_EQ(std::vector(plain.begin(), plain.begin() + 4), std::vector(hostile.begin(), hostile.begin() + 4));
    EXPECT_EQ(plain[0], "/bin/sh");
    EXPECT_EQ(std::vector(hostile.begin() + 4, hostile.end()),
              (std::vector<std::string>{"-rf $(reboot)", "/b/'x\"\n;y", "/b", "`id`"}));
}

// The fixture creates a real target file. The folder names hold a leading dash, $HOME, quotes, a
// newline, backticks and $(touch pwned). If any of them were expanded by the shell, a "pwned" file
// would appear, which the tests look for.
class AdminScript : public testing::Test {
protected:
    AdminScript() {
        fs::create_directories(exe.parent_path());
        std::ofstream(exe) << "x";
    }

    TempFolder temp;
    // Spaces, quotes, a dollar sign, a leading dash and a new line: none may change what runs.
    fs::path exe = temp.path / "-app $HOME 'q' \"d\"\nx" / "rulvo";
    fs::path bin = temp.path / "-bin `id` $(touch pwned)" / "new folder";
    fs::path link = bin / "rulvo";
};

// The former link points at a path that does not exist, so symlink_status is used: a plain
// exists() would follow the link and be false either way.
TEST_F(AdminScript, LinksIntoAFolderItMakesAndRemovesTheFormerLink) {
    fs::create_directories(temp.path / "old");
    const fs::path former = temp.path / "old" / "-tunnel;rm -rf x";
    fs::create_symlink("/Applications/Ostrel.app/Contents/MacOS/tunnel", former);
    const ProcessOutcome out = run(shell_argv(link_step(exe, link, former)));
    EXPECT_EQ(out.exit_code, 0) << out.standard_error;
    EXPECT_EQ(fs::read_symlink(link), exe);
    EXPECT_FALSE(fs::exists(fs::symlink_status(former)));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(temp.path / "pwned"));

    // Again over an existing link to a folder: the link is replaced, nothing is written into the folder.
    fs::remove(link);
    fs::create_directory(temp.path / "target folder");
    fs::create_symlink(temp.path / "target folder", link);
    // Replacing the link to a folder must replace the link itself; writing a new link inside the
    // folder would make "target folder" non-empty.
    EXPECT_EQ(run(shell_argv(link_step(exe, link, std::nullopt))).exit_code, 0);
    EXPECT_EQ(fs::read_symlink(link), exe);
    EXPECT_TRUE(fs::is_empty(temp.path / "target folder"));

    EXPECT_EQ(run(shell_argv(unlink_step(link))).exit_code, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(exe));
}

// A real directory at the link's place makes the link step fail. The steps after it do not run, so
// the former link remains.
TEST_F(AdminScript, ADirectoryAtTheLinkPlaceIsNeverWrittenInto) {
    fs::create_directories(link);
    const fs::path former = temp.path / "tunnel";
    fs::create_symlink("/Applications/Ostrel.app/Contents/MacOS/tunnel", former);
    const ProcessOutcome linked = run(shell_argv(link_step(exe, link, former)));
    EXPECT_NE(linked.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(link));
    // The step stops at the failing link: the former link stays.
    EXPECT_TRUE(fs::is_symlink(former));
    EXPECT_EQ(admin_outcome(linked).error().message.rfind("could not install rulvo on PATH: ", 0), 0u);

    // rm -f does not remove a directory, so unlinking fails and the folder stays.
    EXPECT_NE(run(shell_argv(unlink_step(link))).exit_code, 0);
    EXPECT_TRUE(fs::is_directory(link));
}

// Rules checked: exit 0 succeeds whatever was printed. macOS code -128 and exit 126 count as
// cancelled (Usage). A process that could not be started keeps its own message (Internal). Any
// other failure gets trimmed standard error after a fixed prefix, and an invalid UTF-8 byte
// becomes U+FFFD. No case sets a hint.
TEST(AdminOutcome, SuccessCancelAndFailures) {
    struct Case {
        const char* name;
        rulvo_platform::Result<ProcessOutcome> run;
        std::optional<ErrorCode> code;  // none: success
        std::string message;
    };
    const Case cases[] = {
        {"success, output ignored", ProcessOutcome{0, "out", "warning"}, std::nullopt, ""},
        {"cancelled on macOS", ProcessOutcome{1, "", "0:1: execution error: User canceled. (-128)\n"}, ErrorCode::Usage,
         "Installing rulvo on PATH was cancelled"},
        {"dismissed password dialog", ProcessOutcome{126, "", "Error executing command as another user"},
         ErrorCode::Usage, "Installing rulvo on PATH was cancelled"},
        {"could not start", rulvo_platform::fail("could not run pkexec: No such file or directory"),
         ErrorCode::Internal, "could not run pkexec: No such file or directory"},
        {"failure, trimmed", ProcessOutcome{1, "", "  \nln: cannot overwrite directory\n "}, ErrorCode::Internal,
         "could not install rulvo on PATH: ln: cannot overwrite directory"},
        {"failure without text", ProcessOutcome{2, "", ""}, ErrorCode::Internal, "could not install rulvo on PATH: "},
        {"invalid UTF-8", ProcessOutcome{1, "", "bad \xff"}, ErrorCode::Internal,
         "could not install rulvo on PATH: bad \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = admin_outcome(c.run);
        if (!c.code) {
            EXPECT_TRUE(outcome.has_value());
            continue;
        }
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().code, *c.code);
        EXPECT_EQ(outcome.error().message, c.message);
        EXPECT_FALSE(outcome.error().hint.has_value());
    }
}

TEST(AdminStep, RunsThroughThePlatformsPrivilegedStep) {
    rulvo_platform::FakePlatform fake{rulvo_desktop_lib::run::inner().shell};
    // "(-128)" in standard error alone is enough for the outcome to count as cancelled.
    fake.set_privileged_outcome(ProcessOutcome{1, "", "(-128)"});
    const auto outcome = admin(fake, unlink_step("/usr/local/bin/rulvo"));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code, ErrorCode::Usage);
    ASSERT_EQ(fake.operations().size(), 1u);
    // The fake records the privileged run as /bin/sh -c followed by the script.
    EXPECT_EQ(fake.operations()[0].rfind("run_privileged /bin/sh -c ", 0), 0u);

    // When the run itself fails, the outcome is an Internal error, not a cancel.
    fake.fail_operation("run_privileged");
    EXPECT_EQ(admin(fake, unlink_step("/usr/local/bin/rulvo")).error().code, ErrorCode::Internal);
}

}  // namespace
}  // namespace rulvo_desktop_test
