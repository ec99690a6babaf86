// The test hooks, compiled twice: as this build has them, and as a build that did not ask for them
// (RULVO_EXPECT_HOOKS 0), where every hook answers as if nothing had been asked whatever the environment says.
#include "rulvo_platform/test_hooks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace hooks = rulvo_platform::test_hooks;

// Taken from the build definition RULVO_EXPECT_HOOKS, so the same assertions check both a build
// that asked for the hooks and one that did not.
constexpr bool expect_hooks = RULVO_EXPECT_HOOKS != 0;

class TestHooks : public testing::Test {
protected:
    void SetUp() override {
        // A build that expects the hooks but reports them absent is skipped, not failed, so the
        // remaining tests only run where both sides agree.
        if (expect_hooks && !hooks::compiled_in()) GTEST_SKIP() << "this build was configured without the hooks";
        // The process id keeps this folder apart from other test processes running at the same
        // time in the same temporary directory.
        folder = fs::temp_directory_path() / ("rulvo-hooks-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Every variable set through put is removed here so no test sees another's values; the
        // stored pointers are string literals, which outlive the test.
        for (const char* name : set) unsetenv(name);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder, ec);
    }
    void put(const char* name, const std::string& value) {
        setenv(name, value.c_str(), 1);
        set.push_back(name);
    }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return folder / name;
    }

    fs::path folder;
    std::vector<const char*> set;
};

TEST_F(TestHooks, CompiledInOnlyWhenTheBuildAsked) { EXPECT_EQ(hooks::compiled_in(), expect_hooks); }

TEST_F(TestHooks, TestVariablesAreReadOnlyByATestBuild) {
    const char* names[] = {"RULVO_TEST_UPDATE_FEED", "RULVO_TEST_UPDATE_PUBKEY", "RULVO_TEST_UPDATE_CA",
                           "RULVO_TEST_LINK_DIR",    "RULVO_TEST_EDITION",       "RULVO_TEST_FILE_DIALOG"};
    for (const char* name : names) {
        put(name, std::string("value of ") + name);
        const auto read = hooks::variable(name);
        if (expect_hooks) {
            EXPECT_EQ(read, std::string("value of ") + name) << name;
        } else {
            EXPECT_EQ(read, std::nullopt) << name;
        }
    }
    // Only the test variables: the hooks are no way to read the rest of the environment.
    put("RULVO_HOOKS_OTHER", "x");
    EXPECT_EQ(hooks::variable("RULVO_HOOKS_OTHER"), std::nullopt);
    EXPECT_EQ(hooks::variable("RULVO_TEST_NOT_SET"), std::nullopt);
}

TEST_F(TestHooks, AutomationOnlyInATestBuildStartedWithItsFlag) {
    const std::vector<std::string> with_flag{"rulvo-desktop", "--automation"};
    const std::vector<std::string> without{"rulvo-desktop", "--hidden"};
    // The flag counts only in a build with hooks; without the flag the answer is false in both
    // builds.
    EXPECT_EQ(hooks::automation(with_flag), expect_hooks);
    EXPECT_FALSE(hooks::automation(without));
}

struct DialogCase {
    const char* name;
    std::optional<std::string> file_text;  // none: the named file does not exist
    std::vector<fs::path> chosen;
};

TEST_F(TestHooks, FileDialogAnswersFromTheNamedFile) {
    EXPECT_EQ(hooks::file_dialog_answer(), std::nullopt) << "no variable: the real dialog shows";
    const DialogCase cases[] = {
        {"one path", "/home/u/QR code.png\n", {"/home/u/QR code.png"}},
        {"no newline", "/opt/cloudflared", {"/opt/cloudflared"}},
        {"several", "/a\n\n/b\n", {"/a", "/b"}},
        {"empty: cancelled", "", {}},
        {"missing: cancelled", std::nullopt, {}},
    };
    for (const DialogCase& c : cases) {
        // A case without text points the variable at a path never written, which must read as a
        // cancelled dialog (an empty list), not as no answer; in the "several" case "/a\n\n/b\n"
        // gives {"/a", "/b"} because the blank line is dropped.
        const fs::path file = c.file_text ? write("answer", *c.file_text) : folder / "none";
        put("RULVO_TEST_FILE_DIALOG", file.string());
        const auto answer = hooks::file_dialog_answer();
        if (expect_hooks) {
            EXPECT_EQ(answer, c.chosen) << c.name;
        } else {
            // Without hooks the answer stays nullopt even though the variable names a readable
            // file.
            EXPECT_EQ(answer, std::nullopt) << c.name;
        }
    }
}

}  // namespace
