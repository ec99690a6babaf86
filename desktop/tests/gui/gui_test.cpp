// Starts the real GTK backend under the display (Xvfb in scripts/test) and checks what the fixture
// page reports. Each test leaves a screenshot in the artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProgramRun {
  int status = -1;
  std::string output;
};

class GuiTest : public testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
    home = fs::temp_directory_path() / ("rulvo-gui-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    fs::create_directories(RULVO_ARTIFACTS);
  }
  void TearDown() override {
    if (!home.empty()) fs::remove_all(home);
  }

  // Runs a program with the per-user folders inside this test's own home; answers its exit status and output.
  ProgramRun run(const std::string& arguments) const {
    const std::string command =
        "env HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
        (home / "cache").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' " + arguments;
    ProgramRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  json::object probe(const std::string& options) const {
    const ProgramRun ran = run(std::string(RULVO_PROBE) + " " + options);
    EXPECT_EQ(ran.status, 0) << ran.output;
    boost::system::error_code ec;
    json::value report = json::parse(ran.output, ec);
    if (ec || !report.is_object()) {
      ADD_FAILURE() << "the probe printed no report: " << ran.output;
      return {};
    }
    return report.as_object();
  }

  static std::string artifact(const std::string& name) { return (fs::path(RULVO_ARTIFACTS) / name).string(); }

  fs::path home;
};

json::value resolved(const json::value& value) { return json::value{{"resolved", value}}; }
json::value rejected(const json::value& value) { return json::value{{"rejected", value}}; }

const json::value* page(const json::object& report, const char* label) { return report.if_contains(label); }

TEST_F(GuiTest, PageBridgePolicyAndStorage) {
  const std::string shot = artifact("page-bridge.png");
  const json::object report = probe("--screenshot " + shot);
  const json::value* main = page(report, "main");
  ASSERT_NE(main, nullptr) << json::serialize(report);
  const json::object& m = main->as_object();

  EXPECT_EQ(m.at("page"), "/");
  EXPECT_EQ(m.at("module_loaded"), true);
  EXPECT_EQ(m.at("inline_script_blocked"), true) << "the content security policy let an inline script run";
  EXPECT_EQ(m.at("echo"), resolved(json::parse(R"({"text":"quote \" tag </script> separator \u2028 end"})")));
  EXPECT_EQ(m.at("fail"),
            rejected(json::parse(R"({"code":"not_found","message":"no site \"x\" </script>","hint":"check the id"})")));
  EXPECT_EQ(m.at("whoami"), resolved("main"));
  EXPECT_EQ(m.at("ungranted"), rejected(R"(plugin:window|set_size not allowed on window "main")"));
  EXPECT_EQ(m.at("unsupported"), rejected("plugin:app|name is not supported"));
  const json::value event_text = json::string("</script>\xE2\x80\xA8");
  EXPECT_EQ(m.at("events"), (json::array{json::object{{"n", 1}, {"text", event_text}},
                                         json::object{{"n", 2}, {"text", event_text}},
                                         json::object{{"n", 3}, {"text", event_text}}}));
  EXPECT_EQ(m.at("stored_before"), nullptr);

  // The hidden popover window loads its own page and holds its own grants.
  const json::value* menubar = page(report, "menubar");
  ASSERT_NE(menubar, nullptr) << json::serialize(report);
  EXPECT_EQ(menubar->at("page"), "/menubar");
  EXPECT_EQ(menubar->at("whoami"), resolved("menubar"));
  EXPECT_EQ(menubar->at("ungranted"), resolved(nullptr));  // set_size is granted to the popover
  EXPECT_TRUE(fs::exists(shot));

  // A second start of the program finds what the first one stored.
  const json::object again = probe("");
  ASSERT_NE(page(again, "main"), nullptr) << json::serialize(again);
  EXPECT_EQ(page(again, "main")->at("stored_before"), "kept");
}

TEST_F(GuiTest, StatusItemEmbedsInATrayHost) {
  pid_t tray = 0;
  const char* trayer_args[] = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--SetDockType", "true", nullptr};
  ASSERT_EQ(posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(trayer_args), environ), 0);
  std::this_thread::sleep_for(1s);  // the host claims the tray selection

  const std::string shot = artifact("status-item.png");
  const json::object report = probe("--tray --screenshot " + shot);
  kill(tray, SIGTERM);
  waitpid(tray, nullptr, 0);

  EXPECT_EQ(report.if_contains("tray_embedded") ? *report.if_contains("tray_embedded") : json::value(), true);
  ASSERT_NE(page(report, "main"), nullptr);
  EXPECT_EQ(page(report, "main")->at("module_loaded"), true);
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
