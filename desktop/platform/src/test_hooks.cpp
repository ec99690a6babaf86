/*
 * Reads test-only settings from the environment and the command line when built with
 * RULVO_TEST_BUILD; otherwise every hook reports nothing, so a release build ignores them all.
 */
#include "rulvo_platform/test_hooks.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace rulvo_platform::test_hooks {

#ifdef RULVO_TEST_BUILD

bool compiled_in() { return true; }

std::optional<std::string> variable(std::string_view name) {
    // Only names carrying the RULVO_TEST_ prefix are read, so these hooks reach no other
    // environment variable.
    if (!name.starts_with("RULVO_TEST_")) return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool automation(std::span<const std::string> args) { return std::ranges::find(args, "--automation") != args.end(); }

std::optional<std::vector<std::filesystem::path>> file_dialog_answer() {
    const auto file = variable("RULVO_TEST_FILE_DIALOG");
    // An unset or empty variable means no scripted answer, while a file that cannot be opened
    // yields an empty list, because the loop then reads no line.
    if (!file || file->empty()) return std::nullopt;
    std::vector<std::filesystem::path> chosen;
    std::ifstream in(*file);
    for (std::string line; std::getline(in, line);) {
        // Each non-empty line is one chosen path; blank lines are skipped.
        if (!line.empty()) chosen.emplace_back(line);
    }
    return chosen;
}

#else

bool compiled_in() { return false; }

std::optional<std::string> variable(std::string_view) { return std::nullopt; }

bool automation(std::span<const std::string>) { return false; }

std::optional<std::vector<std::filesystem::path>> file_dialog_answer() { return std::nullopt; }

#endif

}  // namespace rulvo_platform::test_hooks
