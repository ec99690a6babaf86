// What survives a restart of the daemon on the same home folder.

#include "daemon_harness.hpp"

#include <fstream>

namespace rulvo_standin::testing {
namespace {

using boost::json::object;

TEST(State, SitesKeysAndSettingsSurviveARestart) {
    TempHome home;
    {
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
        daemon.result(
            desktop, "rulvo_settings_set",
            params({object{{"notify_on_down", false}, {"use_system_cloudflared", true}, {"usage_counts", false}}}));
        daemon.result(desktop, "rulvo_shutdown");
        EXPECT_TRUE(daemon.transport.stopped);
    }
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    auto sites = daemon.result(desktop, "rulvo_sites").as_array();
    ASSERT_EQ(sites.size(), 3u);
    // Marked to come back and switched on: it starts again, by the daemon itself.
    EXPECT_EQ(sites[0].as_object()["status"], "starting");
    EXPECT_EQ(sites[0].as_object()["started_by"], (object{{"kind", "daemon"}}));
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
    std::ofstream(home.path() / "state.json") << "{ not json";
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), boost::json::array{});
    EXPECT_TRUE(std::filesystem::exists(home.path() / "state.json.unreadable"));
}

TEST(State, TheFileIsPrivate) {
    TempHome home;
    Harness daemon(home.path());
    const auto desktop = daemon.connect();
    daemon.result(desktop, "rulvo_local_ca_trust");
    const auto permissions = std::filesystem::status(home.path() / "state.json").permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace rulvo_standin::testing
