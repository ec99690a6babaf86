// The processes a test's programs leave behind: WebKit's helper processes and the daemon a program started outlive
// it by a moment and keep writing to the test's folders as they go. A test adopts them, then waits for them to end
// before it removes its folders.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rulvo_test {

// Makes every orphaned descendant of this process its child (a child subreaper), so it can be waited for.
void adopt_descendants();

// Longer than the 10 s WebKit's web process gives itself to end once its application has gone.
inline constexpr std::chrono::seconds exit_grace{15};

// Waits up to `grace` for every child to end, reaping each; then kills what is left and reaps it too. Answers the
// command lines of the processes it had to kill.
std::vector<std::string> end_descendants(std::chrono::milliseconds grace);

}  // namespace rulvo_test
