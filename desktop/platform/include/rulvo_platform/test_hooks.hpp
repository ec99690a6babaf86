#pragma once
// The ways in that journeys and end-to-end tests steer the application by. Only a build configured with
// RULVO_TEST_BUILD=ON compiles them in; in any other build each hook answers as if nothing had been asked, so a shipped
// application cannot be steered through its environment or its arguments. Every hook is read here and nowhere else.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_platform::test_hooks {

// Whether this build carries the hooks.
[[nodiscard]] bool compiled_in();

// The value of the test variable `name` (one of the RULVO_TEST_ ones) in a test build; never any in another build.
[[nodiscard]] std::optional<std::string> variable(std::string_view name);

// Whether WebKit's WebDriver service may drive this process: a test build that it started with "--automation".
[[nodiscard]] bool automation(std::span<const std::string> args);

// What the file dialogs answer in place of the user, when RULVO_TEST_FILE_DIALOG names a file: its lines are the
// chosen paths, none (or no such file) a cancel. Nothing when the variable is not set: the real dialog shows.
[[nodiscard]] std::optional<std::vector<std::filesystem::path>> file_dialog_answer();

}  // namespace rulvo_platform::test_hooks
