/*
 * Decides whether the command link in the bin folder points at this application's executable, by
 * reading the link and comparing canonical paths component by component. `cli_state_of` takes the
 * link place and the executable as arguments, and `cli_state` passes the real ones.
 * `legacy_link_is_ours` recognises an older link named "tunnel" that points into the executable's
 * folder or ends in a fixed bundle path.
 */
#include "desktop/cli_state.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "binary/rulvo_binary.hpp"
#include "desktop/desktop_commands.hpp"

namespace rulvo_desktop_lib::desktop {

namespace fs = std::filesystem;

namespace {

// The folder of the command link. A test build lets end-to-end tests put it in a folder of their own.
fs::path bin_folder() {
#ifdef RULVO_TEST_BUILD
    // An unset or empty variable falls back to the standard folder.
    if (const char* folder = std::getenv("RULVO_TEST_LINK_DIR"); folder != nullptr && *folder != '\0') return folder;
#endif
    return "/usr/local/bin";
}

// The components that take part in a comparison: empty ones (repeated or trailing separators) and "." after the
// first component are left out.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        // "." is kept only as the first component, so "a/./b" matches "a/b" but "./a" does not
        // match "a". ".." is never collapsed.
        if (part == "." && !out.empty()) continue;
        out.push_back(part);
    }
    return out;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    // With the error_code overload, a missing path or a broken link gives none rather than
    // throwing.
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

}  // namespace

std::optional<fs::path> link_location() { return bin_folder() / "rulvo"; }

fs::path former_link_location() { return bin_folder() / "tunnel"; }

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

CliInstall cli_state_of(const std::optional<fs::path>& link,
                        const std::expected<fs::path, rulvo_rpc::error::TunnelError>& exe) {
    if (!link) return CliInstall{CliState::Unsupported, std::nullopt, std::nullopt};
    std::error_code ec;
    std::optional<fs::path> target;
    // `read_symlink` fails on a missing path or on a file that is not a link, and then no target
    // is recorded.
    if (fs::path stored = fs::read_symlink(*link, ec); !ec) target = std::move(stored);

    std::optional<fs::path> reference;
    if (exe) reference = canonical_or_none(*exe);

    // `symlink_status` looks at the link itself, so a dangling link or a plain file still exists
    // here.
    const bool exists = fs::exists(fs::symlink_status(*link, ec));

    // A relative target is resolved against the working folder, as canonical() does.
    bool installed = false;
    if (target && reference) {
        // Installed only when both the target and the executable resolve and match; a dangling
        // link is not installed.
        if (const auto resolved = canonical_or_none(*target)) installed = same_path(*resolved, *reference);
    }
    // A plain file or a link elsewhere gives OtherBinary, and nothing at the place gives
    // NotInstalled.
    const CliState state = installed ? CliState::Installed : exists ? CliState::OtherBinary : CliState::NotInstalled;
    return CliInstall{state, link, std::move(target)};
}

CliInstall cli_state() { return cli_state_of(link_location(), binary::rulvo_binary()); }

bool legacy_link_is_ours(const fs::path& link, const fs::path& exe) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return false;
    const auto parts = components(target);
    const auto exe_parts = components(exe);
    // For example, a target of /opt/x/tunnel with the executable at /opt/x/rulvo has equal folders
    // and counts as ours. The size checks need a folder part on both sides.
    if (!parts.empty() && parts.back() == "tunnel" && parts.size() > 1 && exe_parts.size() > 1) {
        const std::vector<fs::path> target_folder(parts.begin(), parts.end() - 1);
        const std::vector<fs::path> exe_folder(exe_parts.begin(), exe_parts.end() - 1);
        if (target_folder == exe_folder) return true;
    }
    static const std::vector<fs::path> bundle = {"Ostrel.app", "Contents", "MacOS", "tunnel"};
    // The size check guards `end() - 4`. Any link ending in the four bundle components counts as
    // ours, wherever the bundle lies.
    return parts.size() >= bundle.size() && std::equal(bundle.begin(), bundle.end(), parts.end() - 4);
}

}  // namespace rulvo_desktop_lib::desktop
