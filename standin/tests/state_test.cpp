// What survives a restart of the daemon on the same home folder.

#include "daemon_harness.hpp"

#include <gmock/gmock.h>

#include <fstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::object;

// Three local sites cover the restart rule. back has auto_start and stays on, manual has no
// auto_start, and off has auto_start but is stopped.
TEST(State, SitesKeysAndSettingsSurviveARestart) {
    TempHome home;
    {
        // The first daemon lives in this block and is gone before the second one opens the same
        // home folder.
        Harness daemon(home.path());
        const auto desktop = daemon.connect();
        daemon.transport.listening[3000] = true;
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "back"}, {"target", "3000"}, {"auto_start", true}}}));
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "manual"}, {"target", "3000"}}}));
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "off"}, {"target", "3000"}, {"auto_start", true}}}));
        daemon.result(desktop, "rulvo_site_stop", params({"off.local"}));
        daemon.result(desktop, "rulvo_key_add",
                      params({object{{"name", "work"}, {"token", "abcdefghijklmnopqrstuvwxyz"}}}));
        // Only three settings are sent. auto_install_updates keeps its default of false, as the
        // reload shows.
        daemon.result(
            desktop, "rulvo_settings_set",
            params({object{{"notify_on_down", false}, {"use_system_cloudflared", true}, {"usage_counts", false}}}));
        daemon.result(desktop, "rulvo_shutdown");
        EXPECT_TRUE(daemon.transport.stopped);
    }
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    // Sites come back in creation order.
    auto sites = daemon.result(desktop, "rulvo_sites").as_array();
    ASSERT_EQ(sites.size(), 3u);
    // Marked to come back and switched on: it starts again, by the daemon itself.
    EXPECT_EQ(sites[0].as_object()["status"], "starting");
    EXPECT_EQ(sites[0].as_object()["started_by"], (object{{"kind", "daemon"}}));
    // manual was running but had no auto_start, so it comes back stopped, as does off.
    EXPECT_EQ(sites[1].as_object()["status"], "stopped");
    EXPECT_EQ(sites[2].as_object()["status"], "stopped");
    EXPECT_EQ(daemon.result(desktop, "rulvo_keys").as_array()[0].as_object()["name"], "work");
    EXPECT_EQ(daemon.result(desktop, "rulvo_settings_get"), (object{{"notify_on_down", false},
                                                                    {"use_system_cloudflared", true},
                                                                    {"usage_counts", false},
                                                                    {"auto_install_updates", false}}));
}

TEST(State, AnUnreadableStateFileIsKeptAsideAndTheDaemonStartsEmpty) {
    TempHome home;
    // The file is written before the daemon starts, so the daemon reads this broken text at
    // startup.
    std::ofstream(home.path() / "state.json") << "{ not json";
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), boost::json::array{});
    // The broken text is kept as state.json.unreadable, and no site is loaded from it.
    EXPECT_TRUE(std::filesystem::exists(home.path() / "state.json.unreadable"));
}

TEST(State, TheFileIsPrivate) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    // Trusting the CA is a change, which is why state.json exists when it is checked below.
    daemon.result(desktop, "rulvo_local_ca_trust");
    const auto permissions = std::filesystem::status(home.path() / "state.json").permissions();
    // Masking with perms::all keeps only permission bits. The file must be readable and writable
    // by its owner alone, which is mode 0600.
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Everything a client can see of the saved state.
std::string visible_state(Harness& daemon, ConnectionId connection) {
    // Each method's answer is serialised on its own line in a fixed order, so two snapshots match
    // only if every read matches.
    std::string out;
    for (std::string_view method : {"rulvo_sites", "rulvo_keys", "rulvo_settings_get", "rulvo_local_ca",
                                    "rulvo_cloudflared_info", "rulvo_domains"})
        out += boost::json::serialize(daemon.result(connection, method)) + "\n";
    return out;
}

// A change the daemon cannot save is not made: the call fails with the cause and nothing changes, in memory or on disk.
TEST(State, AChangeThatCannotBeSavedFailsAndIsNotMade) {
    // An existing file named my-cloudflared is needed for the rulvo_cloudflared_use case.
    TempHome home;
    const auto cloudflared = home.path() / "my-cloudflared";
    std::ofstream(cloudflared) << "stand-in";
    struct Case {
        std::string method;
        boost::json::array params;
    };
    // There is one call per method that changes saved state. Each method appears once, so its name
    // serves as a unique request id below.
    const std::vector<Case> cases{
        {"rulvo_site_create", params({object{{"kind", "local"}, {"name", "new"}, {"target", "3000"}}})},
        {"rulvo_site_update", params({"idle.local", object{{"target", "3001"}, {"auto_start", true}}})},
        {"rulvo_site_start", params({"idle.local"})},
        {"rulvo_site_stop", params({"busy.local"})},
        {"rulvo_site_remove", params({"idle.local"})},
        {"rulvo_key_add", params({object{{"name", "new"}, {"token", "newtoken0123456789abcdef"}}})},
        {"rulvo_key_replace", params({object{{"name", "work"}, {"token", "noscope-0123456789abcdef"}}})},
        {"rulvo_key_rename", params({object{{"from", "work"}, {"to", "team"}}})},
        {"rulvo_key_remove", params({"spare"})},
        {"rulvo_settings_set", params({object{{"notify_on_down", false}, {"use_system_cloudflared", true}}})},
        {"rulvo_cloudflared_use", params({cloudflared.string()})},
        {"rulvo_local_ca_remove", {}},
        {"rulvo_cloudflared_install", {}},
    };

    std::string saved;
    {
        Harness daemon(home.path());
        const auto desktop = daemon.connect();
        // Setup builds state that each case could change: two keys, a stopped site idle, an
        // auto_start site busy and a trusted CA.
        daemon.result(desktop, "rulvo_key_add",
                      params({object{{"name", "work"}, {"token", "work0123456789abcdefghij@example.com"}}}));
        daemon.result(desktop, "rulvo_key_add",
                      params({object{{"name", "spare"}, {"token", "spare0123456789abcdefgh"}}}));
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "idle"}, {"target", "3000"}}}));
        daemon.result(desktop, "rulvo_site_stop", params({"idle.local"}));
        daemon.result(desktop, "rulvo_site_create",
                      params({object{{"kind", "local"}, {"name", "busy"}, {"target", "3000"}, {"auto_start", true}}}));
        daemon.result(desktop, "rulvo_local_ca_trust");
        daemon.transport.advance(Harness::delay);  // busy.local settles as app_not_running
        // Subscribing only now, and then draining, keeps setup events out of the per-case check.
        daemon.result(desktop, "rulvo_subscribe_events");
        daemon.items(desktop);
        // The snapshot is taken while saving still works.
        saved = visible_state(daemon, desktop);

        // The temporary file the state is written through cannot be created.
        std::filesystem::create_directory(home.path() / "state.json.tmp");
        for (const auto& c : cases) {
            const auto id = boost::json::value(c.method);
            boost::json::object request{{"jsonrpc", "2.0"}, {"id", id}, {"method", c.method}};
            // Cases with no parameters send no params member at all.
            if (!c.params.empty()) request["params"] = c.params;
            daemon.daemon->received(desktop, boost::json::serialize(request));
            daemon.transport.advance(Harness::delay * 8);  // the cloudflared download answers late

            std::optional<boost::json::object> answer;
            // Every message ever sent is scanned; because the ids are unique, only this case's
            // answer matches.
            for (auto& text : daemon.transport.sent[desktop]) {
                auto message = boost::json::parse(text).as_object();
                if (message.contains("id") && message["id"] == id) answer = message;
            }
            ASSERT_TRUE(answer) << c.method;
            // data is null when the answer has no error or the error has no data, and the
            // assertion stops the test there.
            const auto* data = answer->contains("error") ? (*answer)["error"].as_object().if_contains("data") : nullptr;
            ASSERT_TRUE(data) << c.method << ": " << boost::json::serialize(*answer);
            EXPECT_EQ(data->at("code"), "internal") << c.method;
            EXPECT_THAT(std::string(data->at("message").as_string()), ::testing::HasSubstr("state.json")) << c.method;

            // No change was announced: only the log line of the failure (and the download's progress) went out.
            for (const auto& event : daemon.items(desktop))
                EXPECT_THAT(std::string(event.at("type").as_string()), ::testing::AnyOf("log", "download_progress"))
                    << c.method << ": " << boost::json::serialize(event);
            // The visible state must equal the snapshot after every failed case, so no case's
            // change carries over into the next.
            EXPECT_EQ(visible_state(daemon, desktop), saved) << c.method;
        }
        // The failed rulvo_local_ca_remove left the CA certificate file in place.
        EXPECT_TRUE(std::filesystem::exists(home.path() / "ca" / "rulvo-ca.pem"));
        // The blocking directory is removed before this daemon leaves scope.
        std::filesystem::remove(home.path() / "state.json.tmp");
    }
    // What the file holds is what the clients were shown.
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    // The reload holds the setup's keys in order, with work still connected, and no key from a
    // failed case such as new or team.
    auto keys = daemon.result(desktop, "rulvo_keys").as_array();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].at("name"), "work");
    EXPECT_EQ(keys[0].at("health"), "connected");
    EXPECT_EQ(keys[1].at("name"), "spare");
    std::vector<std::string> sites;
    const auto listed = daemon.result(desktop, "rulvo_sites");
    for (const auto& site : listed.as_array()) sites.emplace_back(site.at("id").as_string());
    // Only the setup's sites remain, in creation order; no new site was kept.
    EXPECT_EQ(sites, (std::vector<std::string>{"idle.local", "busy.local"}));
    // Neither the settings change nor the cloudflared choice reached the file, and the CA stays
    // trusted.
    EXPECT_EQ(daemon.result(desktop, "rulvo_settings_get").at("use_system_cloudflared"), false);
    EXPECT_EQ(daemon.result(desktop, "rulvo_local_ca").at("trusted"), true);
    EXPECT_EQ(daemon.result(desktop, "rulvo_cloudflared_info").at("source"), "missing");
}

}  // namespace
}  // namespace rulvo_standin::testing
