// Adopting the former application's folders and login item, on temporary folders and the fake platform.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app.hpp"
#include "context.hpp"
#include "legacy/adopt.hpp"
#include "rulvo_platform/fake_platform.hpp"
#include "runtime.hpp"
#include "temp_folder.hpp"

namespace rulvo_desktop_test {
namespace {

namespace fs = std::filesystem;
using namespace rulvo_desktop_lib::legacy;

// The current identifier; the former one, ai.mondrel.ostrel, appears in the paths each test
// writes.
constexpr std::string_view ours = "ai.mondrel.rulvo";

// Parent folders are created first so a test can write several levels deep in one call; binary
// mode writes the bytes as given, including the non-text item below.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AdoptDirs : public testing::Test {
protected:
    AdoptDirs() {
        // Only these four roots exist up front; the home path is never created.
        for (const char* name : {"config", "data", "cache", "state"}) fs::create_directories(temp.path / name);
    }
    Folders folders() const {
        // Two fields hold the same data folder, so adoption must treat that root only once, as the
        // roots test below checks.
        return Folders{temp.path / "home", temp.path / "config", temp.path / "data",
                       temp.path / "data", temp.path / "cache",  temp.path / "state"};
    }
    std::string adopt(std::string_view identifier = ours) {
        // Adoption writes its failures to this stream instead of throwing, so an empty result
        // means no root reported an error.
        std::ostringstream errors;
        adopt_identifier_dirs_in(folders(), identifier, errors);
        return errors.str();
    }

    TempFolder temp;
};

TEST(AdoptRoots, SortedByComponentsWithoutDuplicates) {
    const Folders folders{"/h", "/h/.config", "/h/.local/share", "/h/.local/share", "/h/.cache", "/h/.local/state"};
    // The two equal .local/share entries become one and the rest come back sorted.
    EXPECT_EQ(identifier_roots(folders),
              (std::vector<fs::path>{"/h/.cache", "/h/.config", "/h/.local/share", "/h/.local/state"}));
    // Compared component by component: "a/b" comes before "a-b" although '/' sorts after '-' as a byte.
    const Folders mixed{std::nullopt, "/x/a-b", "/x/a/b", std::nullopt, "/x/a/b/", std::nullopt};
    // "/x/a/b/" with its trailing separator counts as the same root as "/x/a/b", so only two roots
    // remain.
    EXPECT_EQ(identifier_roots(mixed), (std::vector<fs::path>{"/x/a/b", "/x/a-b"}));
    // With every field empty there are no roots and nothing to adopt.
    EXPECT_TRUE(identifier_roots(Folders{}).empty());
}

TEST_F(AdoptDirs, MovesAFormerFolderWhereNothingIsYet) {
    write(temp.path / "config/ai.mondrel.ostrel/settings.json", "{}");
    EXPECT_EQ(adopt(), "");
    EXPECT_TRUE(fs::exists(temp.path / "config/ai.mondrel.rulvo/settings.json"));
    EXPECT_FALSE(fs::exists(temp.path / "config/ai.mondrel.ostrel"));
}

TEST_F(AdoptDirs, LeavesWhatCannotOrNeedNotMove) {
    write(temp.path / "config/ai.mondrel.ostrel/a", "old");  // both exist
    write(temp.path / "config/ai.mondrel.rulvo/a", "new");
    fs::create_directories(temp.path / "data/ai.mondrel.ostrel");  // target is a dangling link
    fs::create_symlink(temp.path / "gone", temp.path / "data/ai.mondrel.rulvo");
    write(temp.path / "cache/ai.mondrel.ostrel", "a file");  // not a folder
    EXPECT_EQ(adopt(), "");
    EXPECT_TRUE(fs::exists(temp.path / "config/ai.mondrel.ostrel/a"));
    EXPECT_TRUE(fs::is_directory(temp.path / "data/ai.mondrel.ostrel"));
    EXPECT_TRUE(fs::is_regular_file(temp.path / "cache/ai.mondrel.ostrel"));
    // symlink_status looks at a link itself, so this also proves no dangling link was made in the
    // cache root.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path / "cache/ai.mondrel.rulvo")));
}

TEST_F(AdoptDirs, FailuresAreWrittenInRootOrderAfterEveryRootWasTried) {
    // The target's parent "blocked" is a file in two roots, so creating it fails there; the others move.
    const std::string identifier = "blocked/ai.mondrel.rulvo";
    for (const char* root : {"cache", "config", "data", "state"})
        fs::create_directories(temp.path / root / "ai.mondrel.ostrel");
    // A plain file named blocked in state and cache makes creating that parent fail there with
    // "Not a directory".
    write(temp.path / "state/blocked", "");
    write(temp.path / "cache/blocked", "");
    const std::string errors = adopt(identifier);
    // Although cache is tried first and fails, config and data still move, and the two messages
    // follow root order: cache before state.
    EXPECT_EQ(errors, "could not move " + (temp.path / "cache/ai.mondrel.ostrel").string() +
                          ": Not a directory\ncould not move " + (temp.path / "state/ai.mondrel.ostrel").string() +
                          ": Not a directory\n");
    EXPECT_TRUE(fs::is_directory(temp.path / "config/blocked/ai.mondrel.rulvo"));
    EXPECT_TRUE(fs::is_directory(temp.path / "data/blocked/ai.mondrel.rulvo"));
}

TEST_F(AdoptDirs, NothingHappensUnderTheFormerIdentifierItself) {
    fs::create_directories(temp.path / "config/ai.mondrel.ostrel");
    // With the former identifier as target, source and target are the same folder; it stays as it
    // is and no error is written.
    EXPECT_EQ(adopt("ai.mondrel.ostrel"), "");
    EXPECT_TRUE(fs::is_directory(temp.path / "config/ai.mondrel.ostrel"));
}

class AdoptAutostart : public testing::Test {
protected:
    AdoptAutostart() {
        // A home folder must be set for the autostart adoption to act, as the last test shows; the
        // autostart folder is looked for under config.
        fake.set_standard_folder(rulvo_platform::StandardFolder::home, temp.path);
        fake.set_standard_folder(rulvo_platform::StandardFolder::config, temp.path / "config");
    }
    // The runtime is stopped before any member is destroyed.
    ~AdoptAutostart() override { runtime.stop(); }

    TempFolder temp;
    // This initializer uses temp, so temp has to stay declared above it.
    fs::path item = temp.path / "config/autostart/Ostrel.desktop";
    rulvo_platform::FakePlatform fake{rulvo_desktop_lib::run::inner().shell};
    rulvo_desktop_lib::Runtime runtime{{1, 1}};
    rulvo_desktop_lib::App app{fake, runtime, rulvo_desktop_lib::run::inner()};
};

TEST_F(AdoptAutostart, AFormerItemWithTheMarkBecomesOurLaunchAtLogin) {
    write(item, "[Desktop Entry]\nExec=/opt/Ostrel/ostrel --hidden\n");
    // An item whose Exec line carries --hidden is removed and launch at login is switched on
    // through the platform.
    adopt_autostart(app);
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(fake.autostart());
}

TEST_F(AdoptAutostart, TheItemStaysDeletedWhenLaunchAtLoginFails) {
    write(item, "Exec=ostrel --hidden");
    // The item is still deleted when enabling fails, leaving neither the former item nor ours.
    fake.fail_operation("enable_autostart");
    adopt_autostart(app);
    EXPECT_FALSE(fs::exists(item));
    EXPECT_FALSE(fake.autostart());
}

TEST_F(AdoptAutostart, ItemsThatDoNotCountAreLeftAlone) {
    for (const std::string_view text :
         {std::string_view("Exec=ostrel --Hidden"), std::string_view("bplist\xff--hidden")}) {
        SCOPED_TRACE(text);
        write(item, text);
        adopt_autostart(app);
        EXPECT_TRUE(fs::exists(item));
        // Not merely no enabling: no platform call is made at all.
        EXPECT_TRUE(fake.operations().empty());
    }
    // A folder in the item's place cannot be read as text.
    fs::remove(item);
    fs::create_directories(item / "x");
    adopt_autostart(app);
    EXPECT_TRUE(fs::exists(item / "x"));
    EXPECT_TRUE(fake.operations().empty());
}

TEST_F(AdoptAutostart, NothingWithoutAHomeFolder) {
    write(item, "Exec=ostrel --hidden");
    // Clearing home after the item was written shows that without a home folder nothing is
    // adopted.
    fake.set_standard_folder(rulvo_platform::StandardFolder::home, std::nullopt);
    adopt_autostart(app);
    EXPECT_TRUE(fs::exists(item));
    EXPECT_FALSE(fake.autostart());
}

}  // namespace
}  // namespace rulvo_desktop_test
