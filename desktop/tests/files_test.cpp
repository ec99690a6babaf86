// Files written for the user: whole or not at all.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rulvo_platform/files.hpp"

namespace {

namespace fs = std::filesystem;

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
