// Files written for the user: whole or not at all.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rulvo_platform/files.hpp"

namespace {

namespace fs = std::filesystem;

// A uid with no account: links given to it stand for those of another user of the machine.
constexpr uid_t other_user = 12345;

class ReplaceFile : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rulvo-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static rulvo_platform::Result<void> replace(const fs::path& path, const std::string& text) {
        return rulvo_platform::replace_file(path,
                                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat s {};
        ::stat(path.c_str(), &s);
        return s.st_mode & 07777;
    }
    // A link to `target` at `link`, owned by `owner`.
    static void link(const fs::path& target, const fs::path& link, uid_t owner) {
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
    }
    // A folder anyone may write, where only a file's owner may remove it, as /tmp.
    [[nodiscard]] fs::path shared_folder() const {
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        return shared;
    }
    [[nodiscard]] std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(ReplaceFile, WritesNewFilesAndReplacesOldOnesKeepingTheirMode) {
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replace(dir / "code.png", "new"));
    EXPECT_EQ(read(dir / "code.png"), "new");
    EXPECT_EQ(mode_of(dir / "code.png"), 0644u);

    put(dir / "private.json", "a much longer earlier text");
    fs::permissions(dir / "private.json", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(replace(dir / "private.json", "short"));
    EXPECT_EQ(read(dir / "private.json"), "short");
    EXPECT_EQ(mode_of(dir / "private.json"), 0600u);

    ASSERT_TRUE(replace(dir / "empty", ""));
    EXPECT_EQ(read(dir / "empty"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"code.png", "empty", "private.json"}));
    ::umask(mask);
}

// A disk that fills up half-way leaves the earlier file whole and no piece of the new one.
TEST_F(ReplaceFile, AFullDiskLeavesTheEarlierFileAsItWas) {
    put(dir / "code.png", "the earlier code");
    const std::string large(64 * 1024, 'x');
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit fails with EFBIG once the signal is ignored, as a full disk fails with ENOSPC.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = replace(dir / "code.png", large);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("could not write " + (dir / "code.png").string()), std::string::npos)
        << written.error().message;
    EXPECT_EQ(read(dir / "code.png"), "the earlier code");
    EXPECT_EQ(names(), std::vector<std::string>{"code.png"});
}

TEST_F(ReplaceFile, ALinkStaysALinkAndItsTargetGetsTheBytes) {
    fs::create_directory(dir / "dotfiles");
    put(dir / "dotfiles" / "rulvo.desktop", "old entry");
    fs::create_symlink("dotfiles/rulvo.desktop", dir / "rulvo.desktop");
    ASSERT_TRUE(replace(dir / "rulvo.desktop", "new entry"));
    EXPECT_TRUE(fs::is_symlink(dir / "rulvo.desktop"));
    EXPECT_EQ(read(dir / "dotfiles" / "rulvo.desktop"), "new entry");

    // A link to a file not made yet makes it.
    fs::create_symlink("dotfiles/later.json", dir / "later.json");
    ASSERT_TRUE(replace(dir / "later.json", "{}"));
    EXPECT_TRUE(fs::is_symlink(dir / "later.json"));
    EXPECT_EQ(read(dir / "dotfiles" / "later.json"), "{}");
}

// The user's own link is followed wherever it is, a folder that others can write included.
TEST_F(ReplaceFile, TheUsersOwnLinkInASharedFolderIsFollowed) {
    const fs::path shared = shared_folder();
    put(dir / "notes.txt", "old");
    link(dir / "notes.txt", shared / "notes.txt", ::geteuid());
    ASSERT_TRUE(replace(shared / "notes.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(shared / "notes.txt"));
    EXPECT_EQ(read(dir / "notes.txt"), "new");
}

// Another user's link in a shared folder would have the save write over any file of the user's, or make one where it
// points.
TEST_F(ReplaceFile, ALinkThatAnotherUserMadeIsRefusedAndNothingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path shared = shared_folder();
    fs::create_directory(dir / "home");
    fs::create_directory(dir / "home" / "autostart");
    put(dir / "home" / ".bashrc", "the user's own");
    const fs::path bashrc = dir / "home" / ".bashrc";
    const fs::path planted = dir / "home" / "autostart" / "evil.desktop";

    link(bashrc, shared / "qr.png", other_user);
    link(planted, shared / "dangling.png", other_user);
    // The user's own link leading to another user's one: the second is the one refused.
    link(bashrc, shared / "theirs.png", other_user);
    link("theirs.png", shared / "mine.png", ::geteuid());
    const struct {
        const char* name;
        fs::path refused;
    } cases[] = {
        {"qr.png", shared / "qr.png"},
        {"dangling.png", shared / "dangling.png"},
        {"mine.png", shared / "theirs.png"},
    };
    for (const auto& c : cases) {
        const auto written = replace(shared / c.name, "code");
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().message,
                  c.refused.string() + " is a link that another user made; choose another name");
    }
    EXPECT_EQ(read(bashrc), "the user's own");
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    EXPECT_EQ(fs::read_symlink(shared / "qr.png"), bashrc);
    EXPECT_EQ(names(shared), (std::vector<std::string>{"dangling.png", "mine.png", "qr.png", "theirs.png"}));
}

// What is checked is what is written: while another user swaps links in and out of the name, no write goes through
// theirs, whatever stood there a moment before.
TEST_F(ReplaceFile, ALinkSwappedInWhileSavingIsNeverWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path shared = shared_folder();
    put(dir / ".bashrc", "the user's own");
    put(shared / "mine.png", "");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int round = 0; !done; ++round) {
            // In turn the user's own link and another user's link to the file it wants.
            const fs::path next = shared / ("next-" + std::to_string(round));
            if (round % 2 == 0) {
                link("mine.png", next, ::geteuid());
            } else {
                link(dir / ".bashrc", next, other_user);
            }
            fs::rename(next, shared / "code.png");
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int saves = 0;
    while (std::chrono::steady_clock::now() < end) {
        (void)replace(shared / "code.png", "code");
        ++saves;
    }
    done = true;
    swapper.join();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(read(dir / ".bashrc"), "the user's own");
}

TEST_F(ReplaceFile, FailuresSayWhatAndLeaveNothing) {
    const auto missing = replace(dir / "no-such-folder" / "code.png", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "could not write " + (dir / "no-such-folder" / "code.png").string() + ": No such file or directory");

    fs::create_directory(dir / "folder");
    const auto folder = replace(dir / "folder", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, (dir / "folder").string() + " is not a regular file");
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

}  // namespace
