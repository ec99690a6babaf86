// The update commands and the pending update on the fake platform, with a loopback HTTPS feed.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <random>
#include <thread>

#include "daemon/state.hpp"
#include "desktop/platform/admin.hpp"
#include "shell_fixture.hpp"
#include "support.hpp"
#include "updater/extension.hpp"
#include "updater/seams.hpp"
#include "updater/update_commands.hpp"

namespace {

namespace fs = std::filesystem;
namespace upd = rulvo_desktop_lib::updater;
using namespace rulvo_desktop_test;
using namespace rulvo_test::updates;
using upd::UpdateHandle;

// describe turns notes that are empty or only white space into no notes, counting U+00A0, U+2028
// and U+3000 as white space. Any other notes, surrounding spaces included, are kept byte for byte.
TEST(Describe, NotesThatAreOnlyWhiteSpaceAreNone) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"\u00a0\u2028\u3000", std::nullopt},
        {" Fixes a crash.\n", " Fixes a crash.\n"},
        {"Ünïcode \"quoted\"", "Ünïcode \"quoted\""},
        // A lead byte before a space is no no-break space: the notes are kept as they came.
        {"\xC2\x20", "\xC2\x20"},
    };
    for (const auto& [notes, expected] : cases) {
        const auto d = upd::describe(handle_of("1.5.0", notes), true);
        EXPECT_EQ(d, (upd::AvailableUpdate{"1.5.0", expected, true})) << notes.value_or("(none)");
    }
}

// add returns true when the running total crosses a multiple of 262,144 or reaches the known
// total. For example, 16 chunks of 65,536 fire after chunks 4, 8, 12 and 16. In the last case,
// 300,000 crosses 262,144, but 300,010 stays below the next step at 524,288.
TEST(Progress, EveryQuarterMebibyteAndAtTheTotal) {
    struct Case {
        std::vector<std::uint64_t> chunks;
        std::optional<std::uint64_t> total;
        std::vector<std::uint64_t> events;
    };
    const Case cases[] = {
        {std::vector<std::uint64_t>(16, 65536), 1048576, {262144, 524288, 786432, 1048576}},
        {{100000, 100000, 50000}, 250000, {250000}},
        {{100000, 100000}, std::nullopt, {}},
        {{300000, 10}, std::nullopt, {300000}},
    };
    for (const auto& c : cases) {
        upd::ProgressCounter counter;
        std::vector<std::uint64_t> events;
        for (auto chunk : c.chunks)
            if (counter.add(chunk, c.total)) events.push_back(counter.downloaded);
        EXPECT_EQ(events, c.events);
    }
}

// The fixture installs a 0.3.0 executable in a temporary app directory and signs a 0.4.0 archive
// with a fresh key. A loopback TLS server serves both the manifest and that archive.
class UpdaterTest : public ShellTest {
protected:
    TempDir dir;
    KeyPair key = make_key();
    std::string archive = make_tar_gz({{Entry::file, "rulvo-desktop", "version 0.4.0", 0755}});
    std::string manifest_version = "0.4.0";
    Response download;
    std::atomic<int> delay_ms = 0;
    // The handler reads manifest_version, delay_ms and download on every request, so a test can
    // change them between calls. Any path other than the manifest sleeps delay_ms and then returns
    // download.
    TlsServer server{dir.path, [this](const Request& r) {
                         if (r.path == "/rulvo/latest.json") {
                             Response m;
                             m.body = R"({"version":")" + manifest_version + R"(","notes":"Fixes","platforms":{")" +
                                      rulvo_platform::updates::platform_target() + R"(":{"url":")" +
                                      server.url("/rulvo.tar.gz") + R"(","signature":")" + handle().signature +
                                      R"("}}})";
                             return m;
                         }
                         std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
                         return download;
                     }};
    fs::path app_dir = dir.path / "Rulvo";

    // Settings are written before start() so setup sees this server, key, version and install
    // location. Operations are cleared last so each test sees only its own.
    void SetUp() override {
        download.body = archive;
        write_file(app_dir / "rulvo-desktop", "version 0.3.0", 0755);
        auto& s = app.state<upd::Extension>().settings;
        s.endpoints = {server.url("/rulvo/latest.json")};
        s.pubkey = public_key_base64(key);
        s.current_version = "0.3.0";
        s.http.ca_file = server.ca_file();
        s.install.app_dir = app_dir;
        s.install.executable = "rulvo-desktop";
        start();
        listen("main", "update-progress");
        listen("main", "update-requested");
        fake.clear_operations();
    }

    // The signature covers the archive member as it is when handle() is called, together with
    // "version:0.4.0". A test that replaces archive must do so before calling handle() or setting
    // download.body.
    UpdateHandle handle() {
        UpdateHandle h = handle_of("0.4.0", "Fixes");
        h.url = server.url("/rulvo.tar.gz");
        h.signature = sign_base64(key, archive, "version:0.4.0");
        return h;
    }
    upd::PendingUpdate& pending() { return app.state<upd::PendingUpdate>(); }

    // Runs a command body on the runtime while this thread serves the main-thread hand-offs.
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        std::optional<T> result;
        std::atomic<bool> done = false;
        runtime.spawn([](boost::asio::awaitable<T> w, std::optional<T>& out,
                         std::atomic<bool>& d) -> boost::asio::awaitable<void> {
            out.emplace(co_await std::move(w));
            d = true;
        }(std::move(work), result, done));
        while (!done) {
            fake.wait_for_posted(std::chrono::milliseconds(10));
            fake.run_pending();
        }
        return std::move(*result);
    }
    void run(boost::asio::awaitable<void> work) {
        std::atomic<bool> done = false;
        runtime.spawn([](boost::asio::awaitable<void> w, std::atomic<bool>& d) -> boost::asio::awaitable<void> {
            co_await std::move(w);
            d = true;
        }(std::move(work), done));
        while (!done) {
            fake.wait_for_posted(std::chrono::milliseconds(10));
            fake.run_pending();
        }
    }
    // Counts every request for the archive, failed ones included, so a 404 counts as a download
    // attempt.
    int downloads() const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.path == "/rulvo.tar.gz";
        return n;
    }
    // Lists only set_status_menu operations since the last clear, which shows whether the menu was
    // rebuilt.
    Lines menus() const { return operations_named({"set_status_menu"}); }
    // Assumes the first menu entry is a MenuAction; std::get throws if it is a separator.
    std::string first_item() const {
        const auto& menu = fake.status_item("rulvo")->definition.menu;
        return std::get<rulvo_platform::MenuAction>(menu.entries.front()).text;
    }
    std::string installed() const { return read_file(app_dir / "rulvo-desktop"); }
};

TEST_F(UpdaterTest, OfferRequestNotifyAndDiscard) {
    // Just after start.
    EXPECT_EQ(upd::waiting(pending()), std::nullopt);
    EXPECT_EQ(upd::tray_offer(pending()), std::nullopt);
    upd::request_update(app);
    upd::update_discard(app, pending());
    EXPECT_TRUE(fake.operations().empty());

    pending().found = handle_of("1.4.0");
    EXPECT_EQ(upd::tray_offer(pending()), (upd::TrayOffer{"1.4.0", false}));
    upd::request_update(app);
    // The window first, then the event.
    const auto ops = operations_named({"show_window", "deliver_event"});
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0], "show_window main");
    EXPECT_EQ(delivered("main"), Lines{R"({"event":"update-requested","payload":{"version":"1.4.0"}})"});

    pending().ready = upd::ReadyUpdate{handle_of("1.5.0"), {1, 2}};
    EXPECT_EQ(upd::tray_offer(pending()), (upd::TrayOffer{"1.5.0", true}));
    // waiting reports the downloaded update, with true as its last field.
    EXPECT_EQ(upd::waiting(pending()), (upd::AvailableUpdate{"1.5.0", std::nullopt, true}));

    fake.clear_operations();
    // The first discard clears ready and rebuilds the menu once, falling back to the found 1.4.0.
    // The second has nothing to discard and rebuilds nothing.
    upd::update_discard(app, pending());
    EXPECT_FALSE(pending().ready);
    EXPECT_EQ(menus().size(), 1u);
    EXPECT_EQ(first_item(), "Update to 1.4.0\u2026");
    upd::update_discard(app, pending());
    EXPECT_EQ(menus().size(), 1u);

    // Only a download: the menu's "Update to" has nothing to ask for.
    pending().found.reset();
    pending().ready = upd::ReadyUpdate{handle_of("1.5.0"), {}};
    fake.clear_operations();
    upd::request_update(app);
    EXPECT_TRUE(fake.operations().empty());

    // Each call records its own notification; repeated versions are not suppressed.
    upd::update_notify(app, "2.0.1");
    upd::update_notify(app, "2.0.1");
    EXPECT_EQ(operations_named({"notify"}),
              (Lines(2, "notify Rulvo 2.0.1 is available | Open Rulvo to see what's new and update.")));
}

// What the install hears from the administrator step, by how the step ended.
TEST_F(ShellTest, AdministratorStepOutcomes) {
    // elevate_with wraps the platform's privileged run. Exit 0 is success. The 126 case with "Not
    // authorized" reads as a cancelled prompt. Other failures carry stderr without its trailing
    // newline, or the bare status when stderr is empty.
    const auto elevate = upd::elevate_with(fake);
    const std::vector<std::string> argv{"/bin/sh", "-c", "true"};
    struct Case {
        rulvo_platform::ProcessOutcome outcome;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases{
        {{0, "", ""}, std::nullopt},
        {{126, "", "Not authorized"}, "the administrator prompt was cancelled"},
        {{1, "", "mv: cannot move 'a' to 'b': Read-only file system\n"},
         "mv: cannot move 'a' to 'b': Read-only file system"},
        {{3, "", ""}, "the administrator step ended with status 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome.exit_code);
        fake.set_privileged_outcome(c.outcome);
        const auto result = elevate(argv);
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.failure);
        } else {
            EXPECT_TRUE(result);
        }
    }
    // When the privileged run cannot even start, the error names the whole argument list.
    fake.fail_operation("run_privileged");
    const auto unrun = elevate(argv);
    ASSERT_FALSE(unrun);
    EXPECT_EQ(unrun.error(), "injected failure of run_privileged /bin/sh -c true");
}

// A successful check stores the find in pending.found and rebuilds the menu. A failed feed leaves
// the earlier find. A version no newer than current clears it, and a ready download is answered
// without any request.
TEST_F(UpdaterTest, CheckOutcomes) {
    auto found = run(upd::update_check(app, pending()));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (upd::AvailableUpdate{"0.4.0", "Fixes", false}));
    EXPECT_EQ(pending().found->version, "0.4.0");
    EXPECT_EQ(first_item(), "Update to 0.4.0\u2026");

    // The feed fails: the error is internal and the earlier find stays on offer.
    app.state<upd::Extension>().settings.http.ca_file = (dir.path / "none.pem").string();
    auto failed = run(upd::update_check(app, pending()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, rulvo_rpc::error::ErrorCode::Internal);
    EXPECT_EQ(pending().found->version, "0.4.0");
    app.state<upd::Extension>().settings.http.ca_file = server.ca_file();

    // Nothing newer withdraws the offer.
    manifest_version = "0.3.0";
    auto none = run(upd::update_check(app, pending()));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_FALSE(pending().found);
    EXPECT_EQ(first_item(), "Open Rulvo");

    // A download that waits is answered without asking the feed.
    pending().ready = upd::ReadyUpdate{handle(), {}};
    const auto asked = server.requests().size();
    fake.clear_operations();
    auto ready = run(upd::update_check(app, pending()));
    EXPECT_EQ(*ready, (upd::AvailableUpdate{"0.4.0", "Fixes", true}));
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_TRUE(menus().empty());
}

// With nothing found, the download answers null without a request. A 404 gives a Network error
// quoting the HTTP status, clears busy and keeps found.
TEST_F(UpdaterTest, BackgroundDownload) {
    // Nothing found: null, no request.
    EXPECT_EQ(*run(upd::update_download(app, pending())), std::nullopt);
    EXPECT_EQ(downloads(), 0);

    pending().found = handle();
    download.status = 404;
    download.reason = "Not Found";
    auto missing = run(upd::update_download(app, pending()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, rulvo_rpc::error::ErrorCode::Network);
    EXPECT_EQ(missing.error().message,
              "The update could not be downloaded: `Download request failed with status: 404 Not Found`");
    EXPECT_FALSE(pending().busy);
    EXPECT_TRUE(pending().found);

    // Two at once: one downloads, the other answers null.
    download = Response{};
    download.body = archive;
    // The 300 ms delay keeps the first download busy long enough for the second call to start
    // while it runs.
    delay_ms = 300;
    std::optional<std::expected<std::optional<upd::AvailableUpdate>, upd::TunnelError>> second;
    std::thread other([&] {
        while (!pending().busy) std::this_thread::yield();
        std::atomic<bool> done = false;
        runtime.spawn([](rulvo_desktop_lib::App a, upd::PendingUpdate& p, auto& out,
                         std::atomic<bool>& d) -> boost::asio::awaitable<void> {
            out.emplace(co_await upd::update_download(a, p));
            d = true;
        }(app, pending(), second, done));
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    auto first = run(upd::update_download(app, pending()));
    other.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (upd::AvailableUpdate{"0.4.0", "Fixes", true}));
    EXPECT_EQ(**second, std::nullopt);
    // Two requests: the earlier 404 and the one real download. The overlapping call made none.
    EXPECT_EQ(downloads(), 2);  // the 404 and one more
    EXPECT_FALSE(pending().busy);
    EXPECT_EQ(first_item(), "Restart to Update (0.4.0)");
    EXPECT_TRUE(pending().found);
    // A third call answers the waiting download at once.
    EXPECT_EQ(*run(upd::update_download(app, pending())), (upd::AvailableUpdate{"0.4.0", "Fixes", true}));
    EXPECT_EQ(downloads(), 2);
}

// A discard while the download is still running finds nothing ready. It stops nothing, and the
// finished download still lands in ready.
TEST_F(UpdaterTest, DiscardDuringADownloadKeepsItsResult) {
    pending().found = handle();
    delay_ms = 300;
    std::atomic<bool> discarded = false;
    std::thread other([&] {
        while (!pending().busy) std::this_thread::yield();
        upd::update_discard(app, pending());  // nothing downloaded yet: no rebuild, nothing stopped
        discarded = true;
    });
    auto result = run(upd::update_download(app, pending()));
    other.join();
    EXPECT_TRUE(discarded);
    ASSERT_TRUE(result);
    EXPECT_TRUE(pending().ready);
}

TEST_F(UpdaterTest, InstallOnRequestStates) {
    using rulvo_rpc::error::ErrorCode;
    // Nothing found.
    auto nothing = run(upd::update_install(app, pending()));
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(nothing.error().message, "No update is waiting. Rulvo checks again in a few hours.");

    // Found, while a background download runs.
    pending().found = handle();
    // busy is set by hand to stand for a running background download. The refusal must leave busy
    // as it was, so the test clears it itself.
    pending().busy = true;
    auto busy = run(upd::update_install(app, pending()));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, ErrorCode::Usage);
    EXPECT_EQ(busy.error().message, "Rulvo is already downloading the update");
    EXPECT_TRUE(pending().busy);
    pending().busy = false;

    // Found, the download fails: busy cleared, the daemon left alone.
    download.status = 404;
    download.reason = "Not Found";
    auto failed = run(upd::update_install(app, pending()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "The update could not be downloaded: `Download request failed with status: 404 Not Found`");
    EXPECT_FALSE(pending().busy);
    EXPECT_TRUE(app.state<rulvo_desktop_lib::daemon::Daemon>().starts_allowed());
    EXPECT_FALSE(fake.restart_requested());

    // A downloaded update whose install fails goes back, the menu offers it, the daemon may start again.
    const auto before = downloads();
    // Three bytes that are no signed archive fail verification without a new download. The update
    // goes back into ready, the daemon may start and the old executable stays.
    pending().ready = upd::ReadyUpdate{handle(), {'b', 'a', 'd'}};
    auto bad = run(upd::update_install(app, pending()));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "The update could not be installed: The signature verification failed");
    EXPECT_EQ(downloads(), before);
    ASSERT_TRUE(pending().ready);
    EXPECT_EQ(first_item(), "Restart to Update (0.4.0)");
    EXPECT_TRUE(app.state<rulvo_desktop_lib::daemon::Daemon>().starts_allowed());
    EXPECT_EQ(installed(), "version 0.3.0");
    EXPECT_FALSE(fake.restart_requested());
}

TEST_F(UpdaterTest, InstallOnRequestDownloadsWithProgressInstallsAndRestarts) {
    // A body of 600,000 bytes in 65,536-byte writes: events at 262,144-byte steps and at the total.
    std::mt19937 random(11);
    std::string padding(600000, '\0');
    for (auto& c : padding) c = static_cast<char>(random());
    archive = make_tar_gz({{Entry::file, "rulvo-desktop", "version 0.4.0", 0755}, {Entry::file, "pad", padding}});
    download.body = archive;
    pending().found = handle();
    auto result = run(upd::update_install(app, pending()));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(fake.restart_requested());
    EXPECT_EQ(installed(), "version 0.4.0");
    EXPECT_FALSE(pending().ready);
    EXPECT_FALSE(pending().busy);
    Lines progress;
    for (const auto& m : delivered("main"))
        if (m.find("update-progress") != std::string::npos) progress.push_back(m);
    // One event per crossed step plus one at the total. For example, a 600,200-byte archive gives
    // 2 + 1 = 3 events. This assumes the size is not an exact multiple of 262,144.
    ASSERT_EQ(progress.size(), archive.size() / 262144 + 1);  // every 256 KiB, then at the total
    const std::string total = std::to_string(archive.size());
    EXPECT_EQ(progress.back(),
              R"({"event":"update-progress","payload":{"downloaded":)" + total + R"(,"total":)" + total + "}}");
}

// Quitting while a slow but steady download runs ends the download instead of waiting for it.
TEST_F(UpdaterTest, QuittingDuringASlowDownloadDoesNotWaitForIt) {
    // Each part of the download is sent 20 ms apart, so the transfer keeps going but is far from
    // finished when the runtime stops.
    download.trickle = std::chrono::milliseconds(20);
    pending().found = handle();
    runtime.spawn([](rulvo_desktop_lib::App a, upd::PendingUpdate& p) -> boost::asio::awaitable<void> {
        (void)co_await upd::update_download(a, p);
    }(app, pending()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s for the download request to reach the server, so busy is checked while the
    // transfer is under way.
    while (server.requests().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pending().busy.load()) << "the download is under way";
    const auto started = std::chrono::steady_clock::now();
    runtime.stop();
    // runtime.stop must return within 1.5 s, which it can only do by ending the transfer instead
    // of letting it run out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

// A feed that trickles a byte now and then: the check and the download end at their limits, and while they run the
// command link's administrator step, on the blocking pool as cli_install runs it, is answered at once.
TEST_F(UpdaterTest, ATricklingFeedNeitherHangsNorHoldsUpTheCommandLink) {
    using Answer = std::expected<std::optional<upd::AvailableUpdate>, upd::TunnelError>;
    // The check gets a 3000 ms deadline. The download must keep at least 1000 over each 3000 ms
    // window. The 1 MiB trickled body is far too slow for either, so each must end on its own
    // limit.
    auto& s = app.state<upd::Extension>().settings;
    s.check_deadline = std::chrono::milliseconds(3000);
    s.http.min_rate = 1000;
    s.http.rate_window = std::chrono::milliseconds(3000);
    server.set_handler([](const Request&) {
        Response r;
        r.body = std::string(1 << 20, ' ');
        r.trickle = std::chrono::milliseconds(50);
        return r;
    });
    pending().found = handle();
    // Serves the main-thread hand-offs until `ready` holds or `limit` has passed.
    const auto serve_until = [this](const std::function<bool()>& ready, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ready() && std::chrono::steady_clock::now() < end) {
            fake.wait_for_posted(std::chrono::milliseconds(10));
            fake.run_pending();
        }
        return ready();
    };
    // Stores each command's answer and counts how many have ended, so the test can wait for both.
    const auto keep = [](boost::asio::awaitable<Answer> work, std::optional<Answer>& out,
                         std::atomic<int>& ended) -> boost::asio::awaitable<void> {
        out.emplace(co_await std::move(work));
        ++ended;
    };
    std::optional<Answer> checked;
    std::optional<Answer> downloaded;
    std::atomic<int> ended = 0;
    const auto started = std::chrono::steady_clock::now();
    runtime.spawn(keep(upd::update_check(app, pending()), checked, ended));
    runtime.spawn(keep(upd::update_download(app, pending()), downloaded, ended));
    // Both transfers must have reached the server before the administrator step starts, so the
    // step really overlaps them.
    ASSERT_TRUE(serve_until([&] { return server.requests().size() == 2; }, std::chrono::seconds(5)));

    std::optional<std::expected<void, upd::TunnelError>> linked;
    std::atomic<bool> link_ended = false;
    // The unlink step runs on the runtime's blocking pool. It must finish within 1 s even though
    // both transfers are still running.
    runtime.spawn([](rulvo_desktop_lib::App a, auto& out, std::atomic<bool>& d) -> boost::asio::awaitable<void> {
        namespace admin = rulvo_desktop_lib::desktop::platform;
        out.emplace(co_await a.runtime().blocking(
            [&a] { return admin::admin(a.platform(), admin::unlink_step("/usr/local/bin/rulvo")); }));
        d = true;
    }(app, linked, link_ended));
    EXPECT_TRUE(serve_until([&] { return link_ended.load(); }, std::chrono::seconds(1)))
        << "the administrator step waited for the transfers";
    // If a transfer had already ended, the quick step would prove nothing about being held up.
    EXPECT_EQ(ended, 0) << "the transfers ended before the step could show it was not held up";

    // Both transfers must end within 15 s and the whole test within 10 s from the start.
    ASSERT_TRUE(serve_until([&] { return ended == 2; }, std::chrono::seconds(15))) << "a transfer never ended";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(*checked);
    EXPECT_EQ(checked->error().message, "the request took longer than 3000 ms");
    ASSERT_FALSE(*downloaded);
    // Only the prefix is fixed, since the rest of the slow-download message may vary.
    EXPECT_EQ(downloaded->error().message.rfind("The update could not be downloaded: the download is too slow: ", 0),
              0u)
        << downloaded->error().message;
    // After the failed transfers, busy is cleared and nothing is left ready.
    EXPECT_FALSE(pending().busy);
    EXPECT_FALSE(pending().ready);
}

TEST_F(UpdaterTest, InstallAtExitAndRestartToUpdate) {
    // Nothing downloaded: nothing happens.
    upd::install_pending(app);
    EXPECT_EQ(installed(), "version 0.3.0");

    // A download that does not verify is dropped, the old version stays.
    pending().ready = upd::ReadyUpdate{handle(), {'x'}};
    // A download that fails verification is dropped rather than kept for a later try, and the
    // installed executable is unchanged.
    upd::install_pending(app);
    EXPECT_FALSE(pending().ready);
    EXPECT_EQ(installed(), "version 0.3.0");

    // "Restart to Update" with a working update installs, then restarts.
    pending().ready = upd::ReadyUpdate{handle(), std::vector<std::uint8_t>(archive.begin(), archive.end())};
    // The ready bytes are the signed archive itself, so verification passes and 0.4.0 is
    // installed.
    run(upd::restart_to_update(app));
    EXPECT_EQ(installed(), "version 0.4.0");
    EXPECT_FALSE(pending().ready);
    // The restart is handed to the main thread, so it is requested only after run_pending runs the
    // posted task.
    fake.run_pending();
    EXPECT_TRUE(fake.restart_requested());
}

}  // namespace
