// The root-side helper behind the stand-in pkexec: it runs only the steps the application ships, and only for the
// uid it was started for. Driven through the stand-in itself, as the application's administrator steps reach it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/platform/admin.hpp"
#include "rulvo_platform/updates/install.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace admin = rulvo_desktop_lib::desktop::platform;
using namespace rulvo_test::updates;

struct Outcome {
    int status = -1;
    std::string error;
};

pid_t spawn(const std::vector<std::string>& argv, int error_fd) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (error_fd >= 0) ::dup2(error_fd, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(120);
    }
    return child;
}

class AdminHelper : public testing::Test {
protected:
    void start(uid_t uid) { start(uid, dir.path / "socket"); }
    void start(uid_t uid, const fs::path& socket) {
        helper = spawn({RULVO_ADMIN_HELPER, "--socket", socket.string(), "--uid", std::to_string(uid)}, -1);
        ASSERT_GT(helper, 0);
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(socket)) << "the helper did not start";
        setenv("RULVO_TEST_ADMIN_SOCKET", socket.c_str(), 1);
        unsetenv("RULVO_TEST_PKEXEC_ANSWER");
        unsetenv("RULVO_TEST_PKEXEC_LOG");
    }
    void TearDown() override {
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            ::waitpid(helper, nullptr, 0);
        }
    }

    // Runs the stand-in pkexec with `argv` after it, as the application does.
    Outcome ask(std::vector<std::string> argv) {
        argv.insert(argv.begin(), RULVO_STAND_IN_PKEXEC);
        const fs::path error = dir.path / "stderr";
        const int fd = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = spawn(argv, fd);
        ::close(fd);
        int status = 0;
        ::waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(error)};
    }

    // Starts the helper where it is expected to refuse to serve: its exit status (-1 when it still runs after five
    // seconds) and what it said.
    Outcome start_refused(uid_t uid, const fs::path& socket) {
        const fs::path error = dir.path / "helper-stderr";
        const int fd = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = spawn({RULVO_ADMIN_HELPER, "--socket", socket.string(), "--uid", std::to_string(uid)}, fd);
        ::close(fd);
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
            return {-1, read_file(error)};
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(error)};
    }

    TempDir dir;
    pid_t helper = -1;
};

// A caller that could rename entries in the socket's folder could put a link where the helper gives the socket away,
// or a socket of its own where callers look: the helper serves only from a folder no one but its own user can write.
TEST_F(AdminHelper, ListensOnlyInAFolderNoOneElseCanWrite) {
    const uid_t caller = ::geteuid() + 1;
    struct Folder {
        std::string name;
        mode_t mode;
        bool callers = false;  // owned by the caller's uid
    };
    std::vector<Folder> refused{{"open-to-all", 0777}, {"open-to-its-group", 0770}, {"sticky", 01777}};
    if (::geteuid() == 0) refused.push_back({"the-callers-own", 0700, true});
    for (const auto& folder : refused) {
        const fs::path path = dir.path / folder.name;
        fs::create_directory(path);
        ASSERT_EQ(::chmod(path.c_str(), folder.mode), 0);
        if (folder.callers) {
            ASSERT_EQ(::chown(path.c_str(), caller, caller), 0);
        }
        const auto outcome = start_refused(caller, path / "socket");
        EXPECT_EQ(outcome.status, 1) << folder.name << ": " << outcome.error;
        EXPECT_NE(outcome.error.find("writable by no one else"), std::string::npos) << outcome.error;
        EXPECT_TRUE(fs::is_empty(path)) << folder.name;
    }

    // A folder only its owner writes and anyone may pass, as scripts/test-unprivileged makes as root: the socket
    // appears there for the caller's uid alone (when the helper is root and can give it away), the folder unchanged.
    const fs::path closed = dir.path / "closed";
    fs::create_directory(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0711), 0);
    start(caller, closed / "socket");
    struct stat socket {};
    ASSERT_EQ(::lstat((closed / "socket").c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, ::geteuid() == 0 ? caller : ::geteuid());
    EXPECT_EQ(socket.st_mode & 077, 0u) << std::oct << socket.st_mode;
    struct stat folder {};
    ASSERT_EQ(::stat(closed.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 07777, 0711u) << std::oct << folder.st_mode;
}

TEST_F(AdminHelper, RefusesACallerOfAnotherUid) {
    start(::geteuid() + 1);
    const fs::path kept = dir.path / "kept";
    write_file(kept, "mine");
    const auto outcome = ask(admin::shell_argv(admin::unlink_step(kept)));
    EXPECT_EQ(outcome.status, 127);
    EXPECT_NE(outcome.error.find("uid " + std::to_string(::geteuid()) + " is not the test user"), std::string::npos)
        << outcome.error;
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(AdminHelper, RunsOnlyTheStepsTheApplicationShips) {
    start(::geteuid());
    const fs::path marker = dir.path / "marker";
    const std::string link_script = admin::shell_argv(admin::link_step("/x", "/y/x", std::nullopt)).at(2);
    const std::string unlink_script = admin::shell_argv(admin::unlink_step("/y/x")).at(2);
    const std::vector<std::vector<std::string>> foreign{
        {"/bin/sh", "-c", "/bin/touch \"$1\"", "rulvo-cli", marker.string()},
        {"/bin/sh", "-c", link_script + "/bin/touch \"$1\"\n", "rulvo-cli", marker.string(),
         (dir.path / "bin/rulvo").string(), (dir.path / "bin").string()},
        {"/bin/sh", "-c", "/bin/touch \"$1\"; " + unlink_script, "rulvo-cli", marker.string()},
        {"/bin/bash", "-c", unlink_script, "rulvo-cli", marker.string()},
        {"/bin/sh", "-c", unlink_script, "rulvo-update", marker.string()},
        {"/bin/sh", "-c", std::string(rulvo_platform::updates::elevated_install_script()), "rulvo-cli"},
        {"/bin/touch", marker.string()},
        {"/bin/sh", "-c", unlink_script},
    };
    for (const auto& argv : foreign) {
        const auto outcome = ask(argv);
        EXPECT_EQ(outcome.status, 127) << argv.front() << " " << argv.at(1);
        EXPECT_NE(outcome.error.find("not a step the application ships"), std::string::npos) << outcome.error;
        EXPECT_FALSE(fs::exists(marker)) << "a step that does not ship ran";
    }

    // The shipped steps run, with the caller's standard error, and their status comes back.
    write_file(marker, "old link");
    const auto removed = ask(admin::shell_argv(admin::unlink_step(marker)));
    EXPECT_EQ(removed.status, 0) << removed.error;
    EXPECT_FALSE(fs::exists(marker));
    const auto failed = ask(admin::shell_argv(admin::link_step("/x", dir.path / "stderr/sub/rulvo", std::nullopt)));
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.error.find("mkdir"), std::string::npos) << failed.error;
}

}  // namespace
