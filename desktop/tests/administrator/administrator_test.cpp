// The administrator steps as a user who is not root meets them: the command link's step and an update into a folder
// the user cannot write, each run through the program that asks for the password, by its path. scripts/test runs
// these as a uid no account holds (scripts/test-unprivileged), with RULVO_TEST_PKEXEC naming a stand-in that writes
// down each call and either runs it as root or refuses it as a dismissed prompt does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/platform/admin.hpp"
#include "rulvo_platform/gtk_platform.hpp"
#include "rulvo_platform/updates/install.hpp"
#include "support.hpp"
#include "updater/extension.hpp"

namespace {

namespace fs = std::filesystem;
namespace admin = rulvo_desktop_lib::desktop::platform;
namespace up = rulvo_platform::updates;
using namespace rulvo_test::updates;
using rulvo_rpc::error::ErrorCode;

// The program that asks for the password is named by its path; only a test build's variable moves it.
TEST(AdministratorProgram, IsPkexecByItsPath) {
    const char* set = std::getenv("RULVO_TEST_PKEXEC");
    const std::string kept = set != nullptr ? set : "";
    unsetenv("RULVO_TEST_PKEXEC");
    EXPECT_EQ(rulvo_platform::administrator_program(), "/usr/bin/pkexec");
    setenv("RULVO_TEST_PKEXEC", "", 1);
    EXPECT_EQ(rulvo_platform::administrator_program(), "/usr/bin/pkexec");
    if (set != nullptr) setenv("RULVO_TEST_PKEXEC", kept.c_str(), 1);
}

class Administrator : public testing::Test {
protected:
    void SetUp() override {
        const char* stand_in = std::getenv("RULVO_TEST_PKEXEC");
        if (geteuid() == 0 || stand_in == nullptr)
            GTEST_SKIP() << "needs an unprivileged user and a stand-in pkexec: scripts/test runs it so";
        if (rulvo_platform::administrator_program() != stand_in)
            GTEST_SKIP() << "not a test build: the prompt's program cannot be moved";
        program = stand_in;
        setenv("RULVO_TEST_PKEXEC_LOG", log.c_str(), 1);
        answer("allow");
        // A program of that name earlier on PATH must never be what runs.
        write_file(dir.path / "decoy/pkexec", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
        setenv("PATH", ((dir.path / "decoy").string() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    void TearDown() override { EXPECT_FALSE(fs::exists(dir.path / "decoy/pkexec.ran")) << "PATH chose the program"; }

    void answer(const char* how) { setenv("RULVO_TEST_PKEXEC_ANSWER", how, 1); }
    // The last call of the stand-in: the path it was run by, then its arguments.
    std::vector<std::string> last_call() {
        std::vector<std::string> out;
        const std::string text = read_file(log);
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        fs::remove(log);
        return out;
    }
    std::vector<std::string> called_with(const std::vector<std::string>& argv) {
        std::vector<std::string> out{program};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    TempDir dir;
    fs::path log = dir.path / "pkexec.log";
    std::string program;
};

// The command link's step as cli_install and cli_uninstall run it: linked as root, a refused prompt changes nothing.
TEST_F(Administrator, CommandLinkThroughThePrompt) {
    const fs::path exe = dir.path / "app/rulvo";
    write_file(exe, "#!/bin/sh\n", 0755);
    const fs::path link = dir.path / "bin/rulvo";

    const auto link_argv = admin::shell_argv(admin::link_step(exe, link, std::nullopt));
    const auto linked = admin::admin_outcome(rulvo_platform::run_privileged_program(link_argv));
    ASSERT_TRUE(linked) << linked.error().message;
    EXPECT_EQ(last_call(), called_with(link_argv));
    EXPECT_EQ(fs::read_symlink(link), exe);

    answer("refuse");
    const auto unlink_argv = admin::shell_argv(admin::unlink_step(link));
    const auto refused = admin::admin_outcome(rulvo_platform::run_privileged_program(unlink_argv));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Usage);
    EXPECT_EQ(refused.error().message, "Installing rulvo on PATH was cancelled");
    EXPECT_EQ(last_call(), called_with(unlink_argv));
    EXPECT_TRUE(fs::is_symlink(link));

    answer("allow");
    ASSERT_TRUE(admin::admin_outcome(rulvo_platform::run_privileged_program(unlink_argv)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    fs::remove(link.parent_path());  // made by root, empty now
}

// An update into a folder the user cannot write asks through the prompt; the user's own files stay byte for byte,
// whether the prompt is answered or refused.
TEST_F(Administrator, UpdateIntoAFolderTheUserCannotWrite) {
    const fs::path app = dir.path / "Rulvo";
    write_file(app / "rulvo-desktop", "old version", 0755);
    write_file(app / "my-script.sh", "#!/bin/sh\necho mine\n", 0750);
    fs::create_symlink("my-script.sh", app / "mine");
    const auto before = snapshot(app);
    fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    up::InstallSettings settings;
    settings.app_dir = app;
    settings.executable = "rulvo-desktop";
    settings.elevate = [](const std::vector<std::string>& argv) {
        return rulvo_desktop_lib::updater::elevate_outcome(rulvo_platform::run_privileged_program(argv));
    };
    const auto archive =
        make_tar_gz({{Entry::file, "rulvo-desktop", "new version", 0755}, {Entry::file, "rulvo", "new daemon", 0755}});
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()};

    answer("refuse");
    const auto refused = up::install_archive(bytes, settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the application folder " + fs::canonical(app).string() +
                                   " cannot be updated: the administrator prompt was cancelled");
    EXPECT_EQ(snapshot(app), before);
    const auto asked = last_call();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], program);
    EXPECT_EQ(asked[1], "/bin/sh");

    answer("allow");
    const auto installed = up::install_archive(bytes, settings);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(last_call().back(), "rulvo-desktop");
    auto expected = before;
    expected["rulvo-desktop"] = "file 493 new version";
    expected["rulvo"] = "file 493 new daemon";
    EXPECT_EQ(snapshot(app), expected);
    fs::permissions(app, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
