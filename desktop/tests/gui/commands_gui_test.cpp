// The command surface from a real page: the application under the display (Xvfb in scripts/test) with the stand-in
// daemon, its commands called through the page bridge, and a change made by the stand-in's command line arriving at
// the page as "daemon-event".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "descendants.hpp"
#include "process.hpp"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

class CommandsGuiTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
        rulvo_test::adopt_descendants();
        home = fs::temp_directory_path() / ("rulvo-commands-gui-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "daemon");
        fs::create_directories(home / "cache");
        const auto ran = rulvo_standin::testing::run_rulvo(home / "daemon",
                                                           {"daemon", "start", "--delay-ms", "50", "--test-control"});
        ASSERT_EQ(ran.status, 0) << ran.output;
    }
    void TearDown() override {
        if (m_probe != nullptr) pclose(m_probe);
        if (home.empty()) return;
        rulvo_standin::testing::stop_daemon(home / "daemon");
        EXPECT_EQ(rulvo_test::end_descendants(rulvo_test::exit_grace), std::vector<std::string>{})
            << "processes outlived the application";
        fs::remove_all(home);
    }

    // Starts the application with the per-user folders and the daemon's home inside this test's folder.
    void start_probe() {
        const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                                    "' XDG_CACHE_HOME='" + (home / "cache").string() + "' XDG_CONFIG_HOME='" +
                                    (home / "config").string() + "' XDG_STATE_HOME='" + (home / "state").string() +
                                    "' RULVO_HOME='" + (home / "daemon").string() + "' " + RULVO_COMMANDS_PROBE;
        m_probe = popen(command.c_str(), "r");
        ASSERT_NE(m_probe, nullptr);
    }

    // The next report of the page; nothing when the application ended first. Other output is passed over.
    std::optional<json::object> next_report() {
        std::array<char, 65536> line{};
        while (std::fgets(line.data(), line.size(), m_probe) != nullptr) {
            boost::system::error_code ec;
            json::value report = json::parse(line.data(), ec);
            if (!ec && report.is_object() && report.as_object().contains("phase")) return report.as_object();
        }
        return std::nullopt;
    }

    int end_probe() {
        const int status = pclose(m_probe);
        m_probe = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path home;

private:
    FILE* m_probe = nullptr;
};

json::value rejected(const json::object& results, const char* key) {
    const auto* entry = results.at(key).as_object().if_contains("rejected");
    return entry != nullptr ? *entry : json::value("(resolved)");
}

TEST_F(CommandsGuiTest, APageCallsCommandsAndHearsOfAnotherClientsChange) {
    start_probe();
    const auto ready = next_report();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->at("phase"), "ready") << json::serialize(*ready);
    const json::object& results = ready->at("results").as_object();

    EXPECT_EQ(results.at("connection"), json::parse(R"({"resolved":{"state":"connected","error":null}})"));
    // Records arrive as the daemon's JSON objects.
    const json::object& status = results.at("status").at("resolved").as_object();
    EXPECT_TRUE(status.at("version").is_string());
    EXPECT_TRUE(status.at("pid").is_uint64() || status.at("pid").is_int64());
    EXPECT_TRUE(status.at("online").is_bool());
    EXPECT_EQ(results.at("sites_before"), json::parse(R"({"resolved":[]})"));
    const json::object& created = results.at("created").at("resolved").as_object();
    EXPECT_EQ(created.at("id"), "gui.local");
    EXPECT_EQ(created.at("kind"), "local");
    EXPECT_EQ(created.at("started_by"), json::parse(R"({"kind":"desktop"})"));
    EXPECT_EQ(results.at("sites_after").at("resolved").as_array().size(), 1u);

    // A failed command rejects with its error object; a refused argument with the shell's text.
    const json::value again = rejected(results, "created_again");
    ASSERT_TRUE(again.is_object()) << json::serialize(again);
    EXPECT_EQ(again.at("code"), "already_exists");
    EXPECT_TRUE(again.at("message").is_string());
    EXPECT_EQ(rejected(results, "without_id"),
              "invalid args `id` for command `site`: command site missing required key id");

    // Another client stops the site; the page hears of it.
    const auto stopped = rulvo_standin::testing::run_rulvo(home / "daemon", {"site", "stop", "gui.local"});
    ASSERT_EQ(stopped.status, 0) << stopped.output;
    const auto done = next_report();
    ASSERT_TRUE(done);
    ASSERT_EQ(done->at("phase"), "done") << json::serialize(*done);
    const json::value& change = done->at("results").at("change");
    ASSERT_TRUE(change.is_object()) << "no daemon-event for the stop: " << json::serialize(*done);
    EXPECT_EQ(change.at("type"), "site_changed");
    EXPECT_EQ(change.at("data").at("enabled"), false);
    EXPECT_EQ(end_probe(), 0);
}

}  // namespace
