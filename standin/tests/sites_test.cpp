/*
 * Tests the site methods through the in-process harness: creating local, domain and quick sites,
 * their status changes, and stopping, starting, updating and removing them, along with the
 * refusals. Each test moves the harness's time forward with transport.advance in steps of
 * Harness::delay. It marks ports as listening through transport.listening, so the test decides
 * what each probe finds. Site status is read from the site_changed events queued on a subscribed
 * desktop connection. The last test checks how a call made on one connection is announced to
 * another.
 */
#include "daemon_harness.hpp"

#include <gmock/gmock.h>

namespace rulvo_standin::testing {
namespace {

using boost::json::object;
using boost::json::value;

// Same layout as the Setup fixture: member order matters because each initialiser uses the member
// above it.
class Sites : public ::testing::Test {
protected:
    TempHome home;
    Harness daemon{home.path()};
    ConnectionId desktop = daemon.connect();

    void SetUp() override { daemon.result(desktop, "rulvo_subscribe_events"); }

    object create(object request) { return daemon.result(desktop, "rulvo_site_create", params({request})).as_object(); }

    // Gives the status of each site_changed event queued for desktop since the last read. The
    // expectations below, starting and then running alone, show that earlier events are not
    // returned twice.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (auto& site : daemon.events_of(desktop, "site_changed"))
            out.emplace_back(site.as_object()["status"].as_string());
        return out;
    }
};

TEST_F(Sites, LocalSiteStartsThenRunsWhenTheTargetAnswers) {
    daemon.transport.listening[3000] = true;
    auto site = create({{"kind", "local"}, {"name", "MyApp"}, {"target", "3000"}});

    EXPECT_EQ(site["id"], "myapp.local");
    EXPECT_EQ(site["address"], "myapp.local");
    // A local site lists its https URL first, then its http URL.
    EXPECT_EQ(site["urls"], (boost::json::array{"https://myapp.local", "http://myapp.local"}));
    EXPECT_EQ(site["target"], "http://127.0.0.1:3000");
    EXPECT_EQ(site["status"], "starting");
    EXPECT_EQ(site["started_by"], (object{{"kind", "desktop"}}));
    EXPECT_THAT(statuses(), ::testing::ElementsAre("starting"));

    // One delay after creation, the probe finds port 3000 listening.
    daemon.transport.advance(Harness::delay);
    EXPECT_THAT(statuses(), ::testing::ElementsAre("running"));
    EXPECT_EQ(daemon.result(desktop, "rulvo_site", params({"myapp.local"})).as_object()["status"], "running");
}

TEST_F(Sites, NothingListeningGivesAppNotRunningWithAProblem) {
    // Port 4999 was never marked listening, so the first probe fails.
    create({{"kind", "local"}, {"name", "web"}, {"target", "http://localhost:4999"}});
    daemon.transport.advance(Harness::delay);

    auto changed = daemon.events_of(desktop, "site_changed");
    ASSERT_EQ(changed.size(), 2u);
    auto& site = changed[1].as_object();
    EXPECT_EQ(site["status"], "app_not_running");
    EXPECT_EQ(site["problem"].as_object()["code"], "origin_unreachable");
    // The problem message names the target as written, localhost:4999.
    EXPECT_THAT(std::string(site["problem"].as_object()["message"].as_string()),
                ::testing::HasSubstr("localhost:4999"));

    // The app comes up: the next check finds it.
    daemon.transport.listening[4999] = true;
    // Within four more delays, a recheck finds the port.
    daemon.transport.advance(Harness::delay * 4);
    EXPECT_THAT(statuses(), ::testing::ElementsAre("running"));
}

TEST_F(Sites, StopStartRemoveAndTheirEvents) {
    daemon.transport.listening[3000] = true;
    create({{"kind", "local"}, {"name", "web"}, {"target", "3000"}});
    daemon.transport.advance(Harness::delay);
    // Drains the creation events so the checks below see only later ones.
    daemon.items(desktop);

    auto stopped = daemon.result(desktop, "rulvo_site_stop", params({"web.local"})).as_object();
    EXPECT_EQ(stopped["status"], "stopped");
    EXPECT_EQ(stopped["enabled"], false);
    EXPECT_FALSE(stopped.contains("started_at"));
    // A probe scheduled before the stop must not bring the site back.
    daemon.transport.advance(Harness::delay * 8);
    // Over eight delays, the stop's own event is the only one.
    EXPECT_THAT(statuses(), ::testing::ElementsAre("stopped"));

    daemon.result(desktop, "rulvo_site_start", params({"web.local"}));
    daemon.transport.advance(Harness::delay);
    // A restart goes through starting again before running.
    EXPECT_THAT(statuses(), ::testing::ElementsAre("starting", "running"));

    EXPECT_TRUE(daemon.result(desktop, "rulvo_site_remove", params({"web.local"})).is_null());
    // Removal answers null and announces only the id.
    EXPECT_EQ(daemon.events_of(desktop, "site_removed"), (std::vector<value>{object{{"id", "web.local"}}}));
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites"), boost::json::array{});
}

// Worked timing with delay D: the site is created at 0, then stopped and restarted at D/2. At D
// the first probe's time passes with no event. At 3D/2, one full D after the restart, the site
// runs.
TEST_F(Sites, AStartAfterAStopWaitsItsOwnFullDelay) {
    daemon.transport.listening[3000] = true;
    create({{"kind", "local"}, {"name", "web"}, {"target", "3000"}});
    daemon.transport.advance(Harness::delay / 2);
    daemon.result(desktop, "rulvo_site_stop", params({"web.local"}));
    daemon.result(desktop, "rulvo_site_start", params({"web.local"}));
    // Drains the events of the stop and the restart.
    daemon.items(desktop);

    // The first start's probe would be due now; it no longer counts.
    daemon.transport.advance(Harness::delay / 2);
    EXPECT_THAT(statuses(), ::testing::IsEmpty());
    daemon.transport.advance(Harness::delay / 2);
    EXPECT_THAT(statuses(), ::testing::ElementsAre("running"));
}

TEST_F(Sites, UpdateChangesTargetAndAutoStart) {
    daemon.transport.listening[3000] = true;
    create({{"kind", "local"}, {"name", "web"}, {"target", "3000"}});
    daemon.transport.advance(Harness::delay);
    daemon.items(desktop);

    auto updated = daemon
                       .result(desktop, "rulvo_site_update",
                               params({"web.local", object{{"target", "127.0.0.1:3001"}, {"auto_start", true}}}))
                       .as_object();
    EXPECT_EQ(updated["target"], "http://127.0.0.1:3001");
    EXPECT_EQ(updated["auto_start"], true);
    // A running site follows its new target, where nothing listens.
    daemon.transport.advance(Harness::delay);
    EXPECT_THAT(statuses(), ::testing::ElementsAre("starting", "app_not_running"));

    // An empty update object changes nothing.
    auto unchanged = daemon.result(desktop, "rulvo_site_update", params({"web.local", object{}})).as_object();
    EXPECT_EQ(unchanged["target"], "http://127.0.0.1:3001");
}

TEST_F(Sites, CreateRefusals) {
    create({{"kind", "local"}, {"name", "taken"}, {"target", "3000"}});
    // This key for limited.dev exists so that the domain case under that name can fail as
    // missing_permission.
    daemon.result(desktop, "rulvo_key_add",
                  params({object{{"name", "limited"}, {"token", "noscope-0123456789abcdef@limited.dev"}}}));

    struct Case {
        object request;
        std::string code;
    };
    // The refusals cover duplicate names, compared without case and with the .local suffix, and
    // names with an underscore or a leading dash. They also cover a missing name, port 70000, an
    // ftp target, a quick site without cloudflared, a domain with no matching key and a domain
    // name without a dot.
    const std::vector<Case> cases{
        {{{"kind", "local"}, {"name", "taken"}, {"target", "3000"}}, "already_exists"},
        {{{"kind", "local"}, {"name", "Taken.local"}, {"target", "3000"}}, "already_exists"},
        {{{"kind", "local"}, {"name", "bad_name"}, {"target", "3000"}}, "usage"},
        {{{"kind", "local"}, {"name", "-web"}, {"target", "3000"}}, "usage"},
        {{{"kind", "local"}, {"target", "3000"}}, "usage"},
        {{{"kind", "local"}, {"name", "web"}, {"target", "70000"}}, "usage"},
        {{{"kind", "local"}, {"name", "web"}, {"target", "ftp://x:1"}}, "usage"},
        {{{"kind", "quick"}, {"target", "3000"}}, "cloudflared_missing"},
        {{{"kind", "domain"}, {"name", "app.unknown.dev"}, {"target", "3000"}}, "no_account"},
        {{{"kind", "domain"}, {"name", "app.limited.dev"}, {"target", "3000"}}, "missing_permission"},
        {{{"kind", "domain"}, {"name", "nodot"}, {"target", "3000"}}, "usage"},
    };
    for (const auto& c : cases) {
        auto data = daemon.failure(desktop, "rulvo_site_create", params({c.request}));
        EXPECT_EQ(data["code"], c.code.c_str()) << boost::json::serialize(c.request);
        // Every refusal also carries a non-empty message.
        EXPECT_FALSE(data["message"].as_string().empty());
    }
    // None of the refused creations left a site behind; the only site is taken.local.
    EXPECT_EQ(daemon.result(desktop, "rulvo_sites").as_array().size(), 1u);
}

TEST_F(Sites, UnknownSiteIsNotFoundForEveryMethod) {
    for (std::string_view method : {"rulvo_site", "rulvo_site_start", "rulvo_site_stop", "rulvo_site_remove"})
        EXPECT_EQ(daemon.failure(desktop, method, params({"ghost.local"}))["code"], "not_found") << method;
    // rulvo_site_update takes a second parameter, so it is checked on its own.
    EXPECT_EQ(daemon.failure(desktop, "rulvo_site_update", params({"ghost.local", object{}}))["code"], "not_found");
}

TEST_F(Sites, DomainSiteCarriesAccountAndKeyName) {
    // The key's token ends in @example.com, the domain the site below is created under.
    daemon.result(desktop, "rulvo_key_add",
                  params({object{{"name", "work"}, {"token", "tok0123456789abcdefghij@example.com"}}}));
    daemon.install_cloudflared(desktop);

    auto site = create({{"kind", "domain"}, {"name", "App.Example.com"}, {"target", "8080"}});
    // The name is lowercased into the id, and a domain site has only an https URL.
    EXPECT_EQ(site["id"], "app.example.com");
    EXPECT_EQ(site["urls"], (boost::json::array{"https://app.example.com"}));
    EXPECT_EQ(site["key"], "work");
    // The expected account id and name both contain the token's first eight characters, tok01234.
    EXPECT_EQ(site["account"], (object{{"id", "acct-tok01234"}, {"name", "Account tok01234"}}));
}

TEST_F(Sites, QuickSiteGetsAnAddressOnlyWhileItRuns) {
    daemon.install_cloudflared(desktop);

    auto site = create({{"kind", "quick"}, {"target", "6006"}});
    // Quick sites have no name and are numbered from 1.
    EXPECT_EQ(site["id"], "quick-1");
    ASSERT_TRUE(site.contains("address"));
    EXPECT_THAT(std::string(site["address"].as_string()), ::testing::EndsWith(".trycloudflare.com"));
    EXPECT_EQ(site["urls"].as_array().size(), 1u);

    auto stopped = daemon.result(desktop, "rulvo_site_stop", params({"quick-1"})).as_object();
    // Stopping removes the address and leaves urls empty. The next quick site is quick-2 while
    // quick-1 still exists.
    EXPECT_FALSE(stopped.contains("address"));
    EXPECT_TRUE(stopped["urls"].as_array().empty());
    EXPECT_EQ(create({{"kind", "quick"}, {"target", "6006"}})["id"], "quick-2");
}

TEST_F(Sites, RequestsCountWhileTheSiteRuns) {
    daemon.transport.listening[3000] = true;
    create({{"kind", "local"}, {"name", "web"}, {"target", "3000"}});
    // Nine delays of running are enough for the count to be above zero.
    daemon.transport.advance(Harness::delay * 9);
    auto site = daemon.result(desktop, "rulvo_site", params({"web.local"})).as_object();
    EXPECT_GT(site["requests"].to_number<std::uint64_t>(), 0u);
}

TEST_F(Sites, TestTargetProbesOnlyTheNamedTarget) {
    daemon.transport.listening[8443] = true;
    auto up = daemon.result(desktop, "rulvo_test_target", params({"https://127.0.0.1:8443"})).as_object();
    EXPECT_EQ(up["reachable"], true);
    auto down = daemon.result(desktop, "rulvo_test_target", params({"9"})).as_object();
    EXPECT_EQ(down["reachable"], false);
    EXPECT_THAT(std::string(down["message"].as_string()), ::testing::HasSubstr("127.0.0.1:9"));
    // Only the two named targets were probed, in call order; the https target kept its scheme.
    EXPECT_EQ(daemon.transport.probed, (std::vector<std::string>{"https://127.0.0.1:8443", "http://127.0.0.1:9"}));
    // Text that is not a target is a usage failure.
    EXPECT_EQ(daemon.failure(desktop, "rulvo_test_target", params({"not a target"}))["code"], "usage");
}

TEST_F(Sites, OtherClientsSeeAnActionButNotTheirOwn) {
    const auto cli = daemon.connect(rulvo_rpc::types::ClientKind::Cli);
    daemon.result(cli, "rulvo_subscribe_events");
    // Both clients are subscribed, and desktop's queue is drained so only the create's events
    // follow.
    daemon.items(desktop);

    daemon.result(cli, "rulvo_site_create", params({object{{"kind", "local"}, {"name", "web"}, {"target", "3000"}}}));
    auto actions = daemon.events_of(desktop, "action");
    ASSERT_EQ(actions.size(), 1u);
    // The action names the acting client's kind and what was done.
    EXPECT_EQ(actions[0], (object{{"by", object{{"kind", "cli"}}}, {"description", "Created web.local"}}));
    // The acting client gets no action event of its own.
    EXPECT_TRUE(daemon.events_of(cli, "action").empty());
}

}  // namespace
}  // namespace rulvo_standin::testing
