/*
 * Tests the command-line parser and the arguments a started daemon passes on to the daemon it
 * spawns. Each case goes through `parse_options`, which returns the options or an error text.
 */
#include "options.hpp"

#include <gtest/gtest.h>

namespace rulvo_standin {
namespace {

// Wraps `parse_options` so the cases can be written as brace lists.
std::expected<Options, std::string> parse(std::vector<std::string_view> args) { return parse_options(args); }

TEST(Options, CommandsAndDaemonOptions) {
    auto start = parse({"daemon", "start", "--test-control", "--delay-ms", "20"});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->command, Command::daemon_start);
    EXPECT_TRUE(start->test_control);
    EXPECT_EQ(start->delay, std::chrono::milliseconds(20));
    // The spawned daemon gets the same behaviour.
    EXPECT_EQ(daemon_run_arguments(*start, 3),
              (std::vector<std::string>{"daemon", "run", "--delay-ms", "20", "--ready-fd", "3", "--test-control"}));

    auto site = parse({"site", "stop", "web.local"});
    ASSERT_TRUE(site);
    EXPECT_EQ(site->command, Command::site_stop);
    EXPECT_EQ(site->site_id, "web.local");
    // No arguments, or "--help" after a command, both give help.
    EXPECT_EQ(parse({})->command, Command::help);
    EXPECT_EQ(parse({"sites", "--help"})->command, Command::help);
    // Test control stays off unless asked for.
    EXPECT_FALSE(parse({"daemon", "run"})->test_control);
}

TEST(Options, Refusals) {
    // Refused: a missing or unknown daemon subcommand, a site id missing or doubled, an unknown
    // option, a delay that is missing, negative or not a number, test control on a command other
    // than daemon, and a negative ready descriptor.
    const std::vector<std::vector<std::string_view>> cases{
        {"daemon"},
        {"daemon", "dance"},
        {"site", "start"},
        {"site", "start", "a", "b"},
        {"--verbose"},
        {"daemon", "start", "--delay-ms"},
        {"daemon", "start", "--delay-ms", "-5"},
        {"daemon", "start", "--delay-ms", "x"},
        {"sites", "--test-control"},
        {"daemon", "run", "--ready-fd", "-1"},
    };
    // The message names the first word, guarding the case of no arguments.
    for (const auto& args : cases) EXPECT_FALSE(parse(args)) << (args.empty() ? "" : args[0]);
}

}  // namespace
}  // namespace rulvo_standin
