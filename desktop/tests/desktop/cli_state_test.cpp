// The command-link state from the file system alone, on temporary folders.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "desktop/cli_state.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "temp_folder.hpp"

namespace rulvo_desktop_test {
namespace {

namespace fs = std::filesystem;
using rulvo_desktop_lib::desktop::cli_state_of;
using rulvo_desktop_lib::desktop::CliInstall;
using rulvo_desktop_lib::desktop::CliState;
using rulvo_desktop_lib::desktop::legacy_link_is_ours;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

// Makes a small shell script at path, creating its parent folders first; the cases need only a
// regular file there, not one that runs.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

class CliStateTest : public testing::Test {
protected:
    // Each test starts with the executable present and the link's folder made but the link itself
    // absent, so each case decides what sits at the link place.
    CliStateTest() {
        touch(exe);
        fs::create_directories(link.parent_path());
    }

    // temp is declared before exe and link because members are initialized in declaration order
    // and both of their initializers read temp.path.
    TempFolder temp;
    fs::path exe = temp.path / "app" / "rulvo";
    fs::path link = temp.path / "usr" / "local" / "bin" / "rulvo";
};

// One row of the table: arrange builds what sits at the link place from the link, the executable
// and the temporary root; exe_found chooses whether the executable lookup succeeds; state and
// target are what cli_state_of must report, with target computed from the same paths.
struct LinkCase {
    const char* name;
    std::function<void(const fs::path& link, const fs::path& exe, const fs::path& root)> arrange;
    bool exe_found;
    CliState state;
    std::function<std::optional<fs::path>(const fs::path& exe, const fs::path& root)> target;
};

TEST_F(CliStateTest, StateForEachThingAtTheLinkPlace) {
    // Expected target for cases where the link place holds no symbolic link, or nothing at all.
    const auto none = [](const fs::path&, const fs::path&) -> std::optional<fs::path> { return std::nullopt; };
    const LinkCase cases[] = {
        {"nothing", [](auto&, auto&, auto&) {}, true, CliState::NotInstalled, none},
        {"regular file", [](auto& l, auto&, auto&) { touch(l); }, true, CliState::OtherBinary, none},
        {"directory", [](auto& l, auto&, auto&) { fs::create_directory(l); }, true, CliState::OtherBinary, none},
        {"absolute link to the executable", [](auto& l, auto& e, auto&) { fs::create_symlink(e, l); }, true,
         CliState::Installed, [](auto& e, auto&) { return std::optional<fs::path>(e); }},
        {"link with a dotted, doubled path to the executable",
         [](auto& l, auto&, auto& r) { fs::create_symlink(r / "app/.//rulvo", l); }, true, CliState::Installed,
         [](auto&, auto& r) { return std::optional<fs::path>(r / "app/.//rulvo"); }},
        {"chain of links ending at the executable",
         [](auto& l, auto& e, auto& r) {
             // The middle link sits at the root, outside the link folder, so removing the link
             // place leaves it; the loop deletes it on its own.
             fs::create_symlink(e, r / "mid");
             fs::create_symlink(r / "mid", l);
         },
         true, CliState::Installed, [](auto&, auto& r) { return std::optional<fs::path>(r / "mid"); }},
        {"dangling link", [](auto& l, auto&, auto& r) { fs::create_symlink(r / "gone", l); }, true,
         CliState::OtherBinary, [](auto&, auto& r) { return std::optional<fs::path>(r / "gone"); }},
        {"link to a copy of the executable",
         [](auto& l, auto&, auto& r) {
             // Same file name and content kind as the executable but a different file, so the case
             // expects OtherBinary, not Installed.
             touch(r / "copy" / "rulvo");
             fs::create_symlink(r / "copy" / "rulvo", l);
         },
         true, CliState::OtherBinary, [](auto&, auto& r) { return std::optional<fs::path>(r / "copy" / "rulvo"); }},
        {"link to the executable while it cannot be found", [](auto& l, auto& e, auto&) { fs::create_symlink(e, l); },
         false, CliState::OtherBinary, [](auto& e, auto&) { return std::optional<fs::path>(e); }},
    };
    // All cases share one fixture, so each iteration first clears what the previous case left:
    // remove_all handles a file, directory or link at the link place, and errors are ignored when
    // nothing is there.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(link, ec);
        fs::remove(temp.path / "mid", ec);
        c.arrange(link, exe, temp.path);
        // When exe_found is false the lookup fails with NotFound, and the last case shows that
        // even a link pointing straight at the executable is then OtherBinary.
        const std::expected<fs::path, TunnelError> found =
            c.exe_found
                ? std::expected<fs::path, TunnelError>(exe)
                : std::unexpected(TunnelError::make(ErrorCode::NotFound, "The bundled rulvo binary was not found"));
        const CliInstall state = cli_state_of(link, found);
        EXPECT_EQ(state.state, c.state);
        // The link place is reported in every case, even when nothing exists there.
        EXPECT_EQ(state.link, std::optional<fs::path>(link));
        // target is the link's content as written, not its resolved path: the dotted case keeps
        // "app/.//rulvo" and the chain case reports the middle link, not the executable.
        EXPECT_EQ(state.target, c.target(exe, temp.path));
    }
}

TEST_F(CliStateTest, RelativeTargetIsResolvedAgainstTheWorkingFolder) {
    // From the link's own folder "app/rulvo" names nothing; from the working folder it is the executable.
    fs::create_symlink("app/rulvo", link);
    // The working folder belongs to the whole process, so it is saved here and put back before any
    // check runs.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path);
    // From the root "app/rulvo" reaches the executable, so the relative link counts as Installed
    // and its target is reported unchanged.
    const CliInstall from_root = cli_state_of(link, exe);
    fs::current_path(link.parent_path());
    const CliInstall from_bin = cli_state_of(link, exe);
    fs::current_path(before);
    EXPECT_EQ(from_root.state, CliState::Installed);
    EXPECT_EQ(from_root.target, std::optional<fs::path>("app/rulvo"));
    EXPECT_EQ(from_bin.state, CliState::OtherBinary);
}

TEST(CliState, NoLinkPlaceIsUnsupportedWithNoPaths) {
    // With no link place the found executable does not matter: the state is Unsupported and both
    // paths are empty.
    const CliInstall state = cli_state_of(std::nullopt, fs::path("/nowhere/rulvo"));
    EXPECT_EQ(state, (CliInstall{CliState::Unsupported, std::nullopt, std::nullopt}));
    // Empty optionals are written as JSON null and the state as a lower-case string.
    EXPECT_EQ(rulvo_rpc::json::to_json(state), R"({"state":"unsupported","link":null,"target":null})");
}

TEST(CliState, WrittenWithEveryKeyAndEscapedPaths) {
    // Quotes and backslashes in a path are escaped in the JSON, while the non-ASCII character is
    // expected to pass through as it is.
    const CliInstall state{CliState::OtherBinary, fs::path("/usr/local/bin/rulvo"), fs::path("../a \"b\"\\é")};
    EXPECT_EQ(rulvo_rpc::json::to_json(state),
              R"({"state":"other_binary","link":"/usr/local/bin/rulvo","target":"../a \"b\"\\é"})");
}

TEST_F(CliStateTest, FormerLinkIsOursOnlyForAFormerExecutable) {
    const fs::path former = temp.path / "tunnel";
    struct Case {
        const char* name;
        std::optional<fs::path> target;  // none: a regular file; empty path: nothing at all
        bool ours;
    };
    const Case cases[] = {
        {"nothing there", fs::path(), false},
        {"regular file", std::nullopt, false},
        {"former bundle", fs::path("/Applications/Ostrel.app/Contents/MacOS/tunnel"), true},
        {"former bundle, trailing separator", fs::path("/Applications/Ostrel.app/Contents/MacOS/tunnel/"), true},
        {"beside our executable", exe.parent_path() / "tunnel", true},
        {"beside our executable, not made canonical", temp.path / "app" / "." / "tunnel", true},
        {"capital T", fs::path("/Applications/Ostrel.app/Contents/MacOS/Tunnel"), false},
        {"another bundle name", fs::path("/Applications/MyOstrel.app/Contents/MacOS/tunnel"), false},
        {"tunnel elsewhere", fs::path("/opt/tunnel"), false},
        {"bare name", fs::path("tunnel"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(former, ec);
        // No target makes a regular file, an empty path leaves nothing, and any other path becomes
        // the content of a symbolic link at former.
        if (!c.target)
            touch(former);
        else if (!c.target->empty())
            fs::create_symlink(*c.target, former);
        // The expectations compare the target's text: a trailing separator or a "." component
        // still matches, while a different letter case, bundle name, folder or a bare name does
        // not.
        EXPECT_EQ(legacy_link_is_ours(former, exe), c.ours);
    }
}

}  // namespace
}  // namespace rulvo_desktop_test
