// The modes of what the daemon creates under its home folder do not depend on the umask it was started with.

#include "daemon_harness.hpp"
#include "socket_place.hpp"

#include <sys/stat.h>

#include <fstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::object;
namespace fs = std::filesystem;

// Sets the process umask for its lifetime and restores the previous one on destruction; copying is
// deleted so the restore happens exactly once.
class Umask {
public:
    // `::umask` returns the previous mask, which is kept for the restore.
    explicit Umask(mode_t mask) : m_before(::umask(mask)) {}
    ~Umask() { ::umask(m_before); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_before;
};

// Uses lstat so a symlink's own mode is read, not its target's; masking with 07777 keeps the
// permission and setuid, setgid and sticky bits and drops the file type. A failed lstat records a
// test failure and yields 0 from the zeroed struct.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// With umask 0 anything the daemon created with default modes would be writable by everyone, so
// these checks pass only if the daemon sets modes itself.
TEST(Files, UnderAnOpenUmaskNothingIsLeftOpenToOthers) {
    TempHome temp;
    const Umask open_umask(0);
    // Missing ancestors are the daemon's to create too.
    const auto home = temp.path() / "config" / "rulvo";
    // Neither "config" nor "rulvo" exists yet when the socket place is prepared.
    auto lock = prepare_socket_place(home / "run" / "rulvo.sock");
    ASSERT_TRUE(lock) << lock.error();
    {
        // The daemon lives in an inner block, so it is destroyed before any mode is checked.
        Harness daemon(home);
        const auto desktop = daemon.connect();
        // These calls make the daemon create more under its home than starting alone, such as the
        // ca, bin and agents folders listed below.
        daemon.result(desktop, "rulvo_key_add",
                      params({object{{"name", "work"}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}));
        daemon.result(desktop, "rulvo_local_ca_trust");
        daemon.install_cloudflared(desktop);
        daemon.result(desktop, "rulvo_skill_install", params({"codex"}));
    }

    // Folders are expected at 0700 and files at 0600, including the "config" ancestor the daemon
    // created.
    const std::vector<std::pair<fs::path, unsigned>> expected{
        {temp.path() / "config", 0700},
        {home, 0700},
        {home / "run", 0700},
        {home / "logs", 0700},
        {home / "logs" / "daemon.log", 0600},
        {home / "state.json", 0600},
        {home / "ca", 0700},
        {home / "bin", 0700},
        {home / "agents", 0700},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
    // And nothing at all that others may change.
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path() / "config")) {
        ++seen;
        // Symlinks and sockets are skipped; only the write bits of other entries are checked.
        if (entry.is_symlink() || entry.is_socket()) continue;
        // 022 selects the group-write and other-write bits.
        EXPECT_EQ(mode_of(entry.path()) & 022, 0u) << entry.path();
    }
    // More entries than the nine listed were walked, so the write check covers more than the list.
    EXPECT_GT(seen, expected.size());
}

// The folder and file exist beforehand at 0755 and 0644; the daemon must tighten them, not only
// set modes on what it creates.
TEST(Files, TheLogFolderAndFileBecomePrivateWhenTheyWereNot) {
    TempHome home;
    fs::create_directory(home.path() / "logs");
    ::chmod((home.path() / "logs").c_str(), 0755);
    std::ofstream(home.path() / "logs" / "daemon.log") << "an older line\n";
    ::chmod((home.path() / "logs" / "daemon.log").c_str(), 0644);

    // Starting the daemon, with no call made, is enough.
    Harness daemon(home.path());
    EXPECT_EQ(mode_of(home.path() / "logs"), 0700u);
    EXPECT_EQ(mode_of(home.path() / "logs" / "daemon.log"), 0600u);
}

}  // namespace
}  // namespace rulvo_standin::testing
