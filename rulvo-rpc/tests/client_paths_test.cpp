/*
 * Checks how the daemon's home folder and socket address follow the environment, that working them
 * out creates nothing on disk, how an address becomes a local socket name, and how
 * adopt_legacy_dir moves a former folder to its new place. Each path case sets all five variables
 * through one EnvScope so values from the outer environment never leak in. Cases that need a user
 * id with no home folder run in a forked child that reports its paths back through a pipe.
 */
#include "client_env.hpp"
#include "rulvo_rpc/client/paths.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

namespace {

namespace client = rulvo_rpc::client;
using rulvo_rpc::socket::LocalSocketName;
using rulvo_rpc::socket::SocketAddress;
using rulvo_test::EnvScope;
using rulvo_test::TempDir;
using std::filesystem::path;

// The order must match the member pointers in apply, which pairs the two arrays by index.
constexpr const char* variables[] = {"RULVO_HOME", "APP_SANDBOX_CONTAINER_ID", "HOME", "XDG_CONFIG_HOME", "TMPDIR"};

// One member per variable; nullopt removes the variable rather than leaving it as it was.
struct Env {
    std::optional<std::string> rulvo_home, sandbox, home, xdg, tmpdir;
};

// Every variable is set, even absent ones, so a case sees exactly these five values; the scope
// restores the former values in reverse order when it goes.
void apply(EnvScope& scope, const Env& env) {
    const std::optional<std::string>* values[] = {&env.rulvo_home, &env.sandbox, &env.home, &env.xdg, &env.tmpdir};
    for (std::size_t i = 0; i < std::size(variables); ++i) scope.set(variables[i], *values[i]);
}

TEST(DaemonPaths, HomeFolderAndSocketFollowTheEnvironment) {
    const struct {
        const char* name;
        Env env;
        path home;
        path socket;
    } cases[] = {
        {"RULVO_HOME wins", {"/srv/r", {}, "/home/u", {}, {}}, "/srv/r", "/srv/r/run/rulvo.sock"},
        {"RULVO_HOME wins over the sandbox", {"/srv/r", "box", "/home/u", {}, {}}, "/srv/r", "/srv/r/run/rulvo.sock"},
        {"relative RULVO_HOME stays relative", {"data", {}, "/home/u", {}, {}}, "data", "data/run/rulvo.sock"},
        {"empty RULVO_HOME is unset",
         {"", {}, "/home/u", {}, {}},
         "/home/u/.config/rulvo",
         "/home/u/.config/rulvo/run/rulvo.sock"},
        {"no trimming, no tilde", {" ~/x ", {}, "/home/u", {}, {}}, " ~/x ", " ~/x /run/rulvo.sock"},
        {"configuration folder under HOME",
         {{}, {}, "/home/u", {}, {}},
         "/home/u/.config/rulvo",
         "/home/u/.config/rulvo/run/rulvo.sock"},
        {"XDG_CONFIG_HOME", {{}, {}, "/home/u", "/cfg", {}}, "/cfg/rulvo", "/cfg/rulvo/run/rulvo.sock"},
        {"relative XDG_CONFIG_HOME is ignored",
         {{}, {}, "/home/u", "cfg", {}},
         "/home/u/.config/rulvo",
         "/home/u/.config/rulvo/run/rulvo.sock"},
        {"sandbox moves only the socket",
         {{}, "box", "/Users/u", {}, {}},
         "/Users/u/.config/rulvo",
         "/Users/u/run/rulvo.sock"},
        {"empty sandbox id is ignored",
         {{}, "", "/Users/u", {}, {}},
         "/Users/u/.config/rulvo",
         "/Users/u/.config/rulvo/run/rulvo.sock"},
    };
    // The cases show the rules: a non-empty RULVO_HOME is used verbatim, an empty one counts as
    // unset, XDG_CONFIG_HOME counts only when absolute, and otherwise HOME/.config is used. A
    // non-empty sandbox id moves only the socket; with HOME /Users/u it gives home
    // /Users/u/.config/rulvo but socket /Users/u/run/rulvo.sock.
    for (const auto& c : cases) {
        // A fresh scope per case puts the variables back before the next case runs.
        EnvScope scope;
        apply(scope, c.env);
        EXPECT_EQ(client::app_data_dir(), c.home) << c.name;
        EXPECT_EQ(client::socket_address(), SocketAddress::at_path(c.socket)) << c.name;
    }
}

TEST(DaemonPaths, UnixSocketOfAGivenHome) {
    EnvScope scope;
    apply(scope, Env{{}, {}, "/home/u", {}, {}});
    // With an explicit home folder, the socket is that folder's run/ plus the given file name.
    EXPECT_EQ(client::unix_socket("other.sock", "/h"), SocketAddress::at_path("/h/run/other.sock"));
    scope.set("APP_SANDBOX_CONTAINER_ID", "box");
    // Once a sandbox id is set, the given home is ignored and HOME/run is used instead.
    EXPECT_EQ(client::unix_socket("other.sock", "/h"), SocketAddress::at_path("/home/u/run/other.sock"));
    // default_data_dir applies the same HOME/.config rule to any folder name.
    EXPECT_EQ(client::default_data_dir("ai.example"), path("/home/u/.config/ai.example"));
}

// A user id that the user database does not know has no home folder, so the temporary folder takes its place. Run in
// a child process, since only a child may drop to such an id.
TEST(DaemonPaths, WithoutAHomeFolderTheTemporaryFolderServes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on a user id without a home folder";
    const struct {
        Env env;
        std::string expected;  // home folder, socket, one per line
    } cases[] = {
        {{{}, {}, {}, {}, "/tmp/x/"}, "/tmp/x/rulvo\n/tmp/x/rulvo/run/rulvo.sock\n"},
        {{{}, "box", {}, {}, "/tmp/x/"}, "/tmp/x/rulvo\n/tmp/x/rulvo/run/rulvo.sock\n"},
        {{{}, {}, "", {}, {}}, "/tmp/rulvo\n/tmp/rulvo/run/rulvo.sock\n"},
        // An absolute XDG_CONFIG_HOME is a configuration folder even without a home folder.
        {{{}, {}, {}, "/cfg", {}}, "/cfg/rulvo\n/cfg/rulvo/run/rulvo.sock\n"},
    };
    // Without a home folder, TMPDIR (or /tmp when it is unset) holds the rulvo folder; a trailing
    // slash in TMPDIR collapses, so "/tmp/x/" gives "/tmp/x/rulvo", and a sandbox id changes
    // nothing here.
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child sets the environment, drops to user id 54321 and writes both paths, one per
        // line, into the pipe.
        if (pid == 0) {
            ::close(fds[0]);
            EnvScope scope;
            apply(scope, c.env);
            // Exit code 2 marks a failed setuid and 3 a short write, so the parent's exit check
            // tells these apart from a wrong answer.
            if (::setuid(54321) != 0) ::_exit(2);
            const std::string out =
                client::app_data_dir().string() + "\n" + client::socket_address().path().string() + "\n";
            const bool written = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(fds[1]);
        // The parent has already closed its write end, so read returns 0 once the child exits
        // instead of blocking.
        std::string got;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Any non-zero status, or a child killed by a signal, fails the case before the output is
        // compared.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(got, c.expected);
    }
}

// Both RULVO_HOME and HOME point inside the temporary folder, so any folder created while paths
// are worked out would leave it non-empty.
TEST(DaemonPaths, NothingIsCreated) {
    TempDir dir;
    EnvScope scope;
    scope.set("RULVO_HOME", (dir.path() / "home").string());
    scope.set("HOME", (dir.path() / "user").string());
    (void)client::app_data_dir();
    (void)client::socket_address();
    (void)client::unix_socket("rulvo.sock", dir.path() / "h");
    // Clearing RULVO_HOME sends the derivation through HOME, which still lies inside the temporary
    // folder.
    scope.set("RULVO_HOME", std::nullopt);
    (void)client::app_data_dir();
    (void)client::socket_address();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SocketAddress, ToName) {
    // The name borrows the address's bytes, so the address must outlive it.
    const SocketAddress path = SocketAddress::at_path("/run/x.sock");
    const auto path_name = path.to_name();
    ASSERT_TRUE(path_name);
    EXPECT_EQ(path_name->kind, LocalSocketName::Kind::filesystem);
    EXPECT_EQ(path_name->bytes, "/run/x.sock");

    const SocketAddress name = SocketAddress::in_namespace("rulvo");
    const auto namespaced = name.to_name();
    ASSERT_TRUE(namespaced);
    EXPECT_EQ(namespaced->kind, LocalSocketName::Kind::namespaced);
    EXPECT_EQ(namespaced->bytes, "rulvo");

    // An embedded NUL byte makes to_name fail for both kinds of address.
    EXPECT_FALSE(SocketAddress::at_path(std::string("/run/a\0b", 8)).to_name());
    EXPECT_FALSE(SocketAddress::in_namespace(std::string("a\0", 2)).to_name());
}

// Each test gets its own temporary folder, and at builds names inside it.
class AdoptLegacyDir : public ::testing::Test {
protected:
    path at(const char* relative) const { return m_dir.path() / relative; }
    void make_folder_with_file(const path& folder) const {
        std::filesystem::create_directories(folder / "inner");
        std::ofstream(folder / "inner" / "file") << "kept";
    }

    TempDir m_dir;
};

TEST_F(AdoptLegacyDir, LeavesEverythingWhenItShouldNotMove) {
    make_folder_with_file(at("former"));
    std::ofstream(at("plain")) << "x";
    std::filesystem::create_directories(at("taken"));
    std::filesystem::create_symlink(at("nowhere"), at("dangling"));
    const struct {
        const char* name;
        path former;
        path target;
    } cases[] = {
        {"former missing", at("missing"), at("new1")},
        {"former is a plain file", at("plain"), at("new2")},
        {"target is a folder", at("former"), at("taken")},
        {"target is a dangling link", at("former"), at("dangling")},
        {"target is a plain file", at("former"), at("plain")},
    };
    // For each case adopt_legacy_dir returns a value of false, meaning nothing moved and no error:
    // the former folder is missing or not a folder, or the target already exists in any form, even
    // as a dangling link.
    for (const auto& c : cases) {
        const auto moved = client::adopt_legacy_dir(c.former, c.target);
        ASSERT_TRUE(moved) << c.name;
        EXPECT_FALSE(*moved) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(at("former") / "inner" / "file"));
    EXPECT_FALSE(std::filesystem::exists(at("new1")));
    EXPECT_FALSE(std::filesystem::exists(at("new2")));
    EXPECT_TRUE(std::filesystem::is_empty(at("taken")));
}

TEST_F(AdoptLegacyDir, MovesTheFolderWithItsContentOnce) {
    make_folder_with_file(at("former"));
    const path target = at("a/b/c/target");
    // Missing parents of the target (a/b/c) are created before the move.
    const auto moved = client::adopt_legacy_dir(at("former"), target);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_FALSE(std::filesystem::exists(at("former")));
    std::ifstream in(target / "inner" / "file");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");

    // With the former folder gone, a second call reports false rather than an error.
    const auto again = client::adopt_legacy_dir(at("former"), target);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST_F(AdoptLegacyDir, AFormerLinkToAFolderCounts) {
    make_folder_with_file(at("real"));
    std::filesystem::create_directory_symlink(at("real"), at("link"));
    // A link to a folder counts as a former folder, and the link itself is moved, so the target
    // becomes a link that still reaches the content.
    const auto moved = client::adopt_legacy_dir(at("link"), at("target"));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_TRUE(std::filesystem::is_symlink(at("target")));
    EXPECT_TRUE(std::filesystem::exists(at("target") / "inner" / "file"));
}

// System failures come back as error codes, and the former folder is left in place after each one.
TEST_F(AdoptLegacyDir, ReportsTheSystemFailure) {
    make_folder_with_file(at("former"));
    std::ofstream(at("plain")) << "x";
    // The parent cannot be created under a plain file.
    const auto no_parent = client::adopt_legacy_dir(at("former"), at("plain/sub/target"));
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), std::errc::not_a_directory);
    // A folder cannot be renamed into itself.
    const auto into_itself = client::adopt_legacy_dir(at("former"), at("former/inner/target"));
    ASSERT_FALSE(into_itself);
    EXPECT_EQ(into_itself.error(), std::errc::invalid_argument);
    EXPECT_TRUE(std::filesystem::exists(at("former") / "inner" / "file"));
}

}  // namespace
