// Settings, cloudflared, the local certificate authority, skills, status, doctor and sign-up.

#include "daemon_harness.hpp"

#include <gmock/gmock.h>

#include <fstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::array;
using boost::json::object;

// Each test gets a fresh home folder, a daemon on it and one desktop connection. Members are
// initialised in declaration order, so home must stay above daemon, and daemon above desktop.
class Setup : public ::testing::Test {
protected:
    TempHome home;
    Harness daemon{home.path()};
    ConnectionId desktop = daemon.connect();

    // Subscribing first lets every test read the events its own calls cause.
    void SetUp() override { daemon.result(desktop, "rulvo_subscribe_events"); }
};

TEST_F(Setup, SettingsRoundTripWithDefaultsAndEvent) {
    EXPECT_EQ(daemon.result(desktop, "rulvo_settings_get"), (object{{"notify_on_down", true},
                                                                    {"use_system_cloudflared", false},
                                                                    {"usage_counts", true},
                                                                    {"auto_install_updates", false}}));
    const object wanted{{"notify_on_down", false},
                        {"use_system_cloudflared", false},
                        {"usage_counts", true},
                        {"auto_install_updates", true}};
    // The set call answers with the stored settings, and exactly one settings_changed event
    // carries the same object.
    EXPECT_EQ(daemon.result(desktop, "rulvo_settings_set", params({wanted})), wanted);
    EXPECT_EQ(daemon.events_of(desktop, "settings_changed"), std::vector<boost::json::value>{wanted});
    // An object holding only usage_counts is refused as invalid parameters (-32602).
    EXPECT_EQ(daemon.call(desktop, "rulvo_settings_set", params({object{{"usage_counts", false}}}))["error"]
                  .as_object()["code"],
              -32602);
}

TEST_F(Setup, CloudflaredInstallReportsProgressThenTheManagedCopy) {
    EXPECT_EQ(daemon.result(desktop, "rulvo_cloudflared_info").as_object()["source"], "missing");
    // Counting the messages already sent lets the check below look only at what followed the
    // install request.
    const auto before = daemon.transport.sent[desktop].size();
    // The request is sent raw with the id install, so its late answer can be found by searching
    // the text.
    daemon.daemon->received(desktop, R"({"jsonrpc":"2.0","id":"install","method":"rulvo_cloudflared_install"})");
    // Three delays in, the install has not answered. After four more, seven in all, it has
    // finished.
    daemon.transport.advance(Harness::delay * 3);
    EXPECT_FALSE(std::ranges::any_of(daemon.transport.sent[desktop].begin() + static_cast<std::ptrdiff_t>(before),
                                     daemon.transport.sent[desktop].end(), [](const std::string& text) {
                                         return text.find("\"id\":\"install\"") != std::string::npos;
                                     }));
    daemon.transport.advance(Harness::delay * 4);

    std::vector<std::uint64_t> downloaded;
    for (auto& progress : daemon.events_of(desktop, "download_progress"))
        downloaded.push_back(progress.as_object()["downloaded"].to_number<std::uint64_t>());
    // Six progress events arrive, their downloaded counts never decrease, and the first count is
    // 0.
    EXPECT_EQ(downloaded.size(), 6u);
    EXPECT_TRUE(std::ranges::is_sorted(downloaded));
    EXPECT_EQ(downloaded.front(), 0u);

    auto info = daemon.result(desktop, "rulvo_cloudflared_info").as_object();
    EXPECT_EQ(info["source"], "managed");
    EXPECT_TRUE(std::filesystem::exists(std::string(info["path"].as_string())));
}

TEST_F(Setup, CloudflaredUseTakesAnExistingFileOnly) {
    const auto chosen = home.path() / "my-cloudflared";
    std::ofstream(chosen) << "x";
    // A file that exists becomes the system copy and raises one cloudflared_changed event.
    auto info = daemon.result(desktop, "rulvo_cloudflared_use", params({chosen.string()})).as_object();
    EXPECT_EQ(info["source"], "system");
    EXPECT_EQ(info["path"], chosen.string().c_str());
    EXPECT_EQ(daemon.events_of(desktop, "cloudflared_changed").size(), 1u);
    // A missing file is refused as not_found, and null clears the choice back to missing.
    EXPECT_EQ(daemon.failure(desktop, "rulvo_cloudflared_use", params({(home.path() / "none").string()}))["code"],
              "not_found");
    EXPECT_EQ(daemon.result(desktop, "rulvo_cloudflared_use", params({nullptr})).as_object()["source"], "missing");
}

TEST_F(Setup, LocalCaTrustAndRemove) {
    auto initial = daemon.result(desktop, "rulvo_local_ca").as_object();
    // Reading the CA does not create it. Trusting it creates it, writes the certificate file and
    // marks it trusted.
    EXPECT_EQ(initial["created"], false);
    auto trusted = daemon.result(desktop, "rulvo_local_ca_trust").as_object();
    EXPECT_EQ(trusted["created"], true);
    EXPECT_EQ(trusted["trusted"], true);
    EXPECT_TRUE(std::filesystem::exists(std::string(trusted["cert_path"].as_string())));
    // Removal drops cert_path. Trusting and removing each raise one local_ca_changed event, two in
    // all.
    auto removed = daemon.result(desktop, "rulvo_local_ca_remove").as_object();
    EXPECT_EQ(removed["created"], false);
    EXPECT_FALSE(removed.contains("cert_path"));
    EXPECT_EQ(daemon.events_of(desktop, "local_ca_changed").size(), 2u);
}

TEST_F(Setup, SkillsLiveUnderTheHomeFolder) {
    // Creating agents/.codex under the home folder is what makes the second entry, codex,
    // detected. The first entry stays not_detected.
    std::filesystem::create_directories(home.path() / "agents" / ".codex");
    auto skills = daemon.result(desktop, "rulvo_skills").as_array();
    ASSERT_EQ(skills.size(), 4u);
    EXPECT_EQ(skills[1].as_object()["state"], "detected_not_installed");
    EXPECT_EQ(skills[0].as_object()["state"], "not_detected");

    auto installed = daemon.result(desktop, "rulvo_skill_install", params({"codex"})).as_object();
    EXPECT_EQ(installed["state"], "installed");
    const std::string path(installed["path"].as_string());
    // The installed file lives under agents/.agents rather than .codex, and holds exactly the text
    // that rulvo_skill_text returns.
    EXPECT_EQ(path, (home.path() / "agents" / ".agents" / "skills" / "rulvo" / "SKILL.md").string());
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(text, std::string(daemon.result(desktop, "rulvo_skill_text").as_string()));

    // A copy written by another version is outdated.
    std::ofstream(path) << "<!-- rulvo 0.1.0 -->\nold";
    // Only the file's content changed, yet the state turns outdated. Removal deletes the file and
    // returns the state to detected_not_installed.
    EXPECT_EQ(daemon.result(desktop, "rulvo_skills").as_array()[1].as_object()["state"], "outdated");
    EXPECT_EQ(daemon.result(desktop, "rulvo_skill_remove", params({"codex"})).as_object()["state"],
              "detected_not_installed");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Setup, StatusCountsSitesAndClients) {
    // This extra CLI connection appears second in the clients list, after desktop.
    daemon.connect(rulvo_rpc::types::ClientKind::Cli);
    daemon.transport.listening[3000] = true;
    // Worked case: a targets port 3000, which is listening, so it runs. b targets 3001, where
    // nothing listens, so after one delay it counts as failed. c is stopped.
    daemon.result(desktop, "rulvo_site_create", params({object{{"kind", "local"}, {"name", "a"}, {"target", "3000"}}}));
    daemon.result(desktop, "rulvo_site_create", params({object{{"kind", "local"}, {"name", "b"}, {"target", "3001"}}}));
    daemon.result(desktop, "rulvo_site_create", params({object{{"kind", "local"}, {"name", "c"}, {"target", "3000"}}}));
    daemon.result(desktop, "rulvo_site_stop", params({"c.local"}));
    daemon.transport.advance(Harness::delay);

    auto status = daemon.result(desktop, "rulvo_status").as_object();
    EXPECT_EQ(status["sites_running"], 1);
    EXPECT_EQ(status["sites_failed"], 1);
    EXPECT_EQ(status["sites_stopped"], 1);
    EXPECT_EQ(status["clients"], (array{object{{"kind", "desktop"}}, object{{"kind", "cli"}}}));
    EXPECT_EQ(status["online"], true);
    // The socket is run/rulvo.sock inside the home folder.
    EXPECT_EQ(status["socket"], (home.path() / "run" / "rulvo.sock").string().c_str());
}

TEST_F(Setup, DoctorNamesWhatIsMissing) {
    auto checks = daemon.result(desktop, "rulvo_doctor").as_object()["checks"].as_array();
    std::vector<std::string> statuses;
    for (auto& check : checks) statuses.emplace_back(check.as_object()["status"].as_string());
    // With nothing set up, at least one check reports error.
    EXPECT_THAT(statuses, ::testing::Contains("error"));  // no cloudflared
    // Installing cloudflared, trusting the CA and adding a key together bring every check to ok.
    daemon.install_cloudflared(desktop);
    daemon.result(desktop, "rulvo_local_ca_trust");
    daemon.result(desktop, "rulvo_key_add", params({object{{"name", "k"}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}));
    auto after = daemon.result(desktop, "rulvo_doctor");
    for (auto& check : after.as_object()["checks"].as_array())
        EXPECT_EQ(check.as_object()["status"], "ok") << boost::json::serialize(check);
}

TEST_F(Setup, SignupWantsAnAddress) {
    const object request{{"name", "Ada"}, {"email", "ada@example.com"}, {"consent_text", "Yes"}};
    // Sign-up answers null on success. Changing only the email to a value with no @ part makes it
    // a usage failure.
    EXPECT_TRUE(daemon.result(desktop, "rulvo_signup", params({request})).is_null());
    auto bad = request;
    bad["email"] = "ada";
    EXPECT_EQ(daemon.failure(desktop, "rulvo_signup", params({bad}))["code"], "usage");
}

TEST_F(Setup, ShutdownAnnouncesItselfThenStops) {
    // Shutdown answers null, the last queued event is daemon_stopping, and the transport is marked
    // stopped.
    EXPECT_TRUE(daemon.result(desktop, "rulvo_shutdown").is_null());
    auto items = daemon.items(desktop);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), (object{{"type", "daemon_stopping"}}));
    EXPECT_TRUE(daemon.transport.stopped);
}

}  // namespace
}  // namespace rulvo_standin::testing
