#include "descendants.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A program that ends at once and leaves two processes behind: one that writes into the folder a moment later and
// ends, one that never ends. The first is waited for, the second killed and named, and no child is left.
TEST(Descendants, LeftBehindProcessesAreWaitedForThenKilled) {
    rulvo_test::adopt_descendants();
    std::string pattern = (fs::temp_directory_path() / "rulvo-descendants-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::string program = "sh -c '(sleep 0.3; touch \"" + (folder / "late").string() +
                                "\") & (exec sleep 600) & exit 0' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(program.c_str()), 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rulvo_test::end_descendants(std::chrono::seconds(2)), std::vector<std::string>{"sleep 600"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(fs::exists(folder / "late")) << "the writer was not waited for";
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(folder);
}
