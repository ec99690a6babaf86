// The update extension on its own: versions, signatures, the feed over loopback HTTPS, downloads, safe install.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stop_token>
#include <thread>

#include "rulvo_platform/updates/minisign.hpp"
#include "rulvo_platform/updates/updater.hpp"
#include "rulvo_platform/updates/version.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace up = rulvo_platform::updates;
using namespace rulvo_test::updates;

// A view of the string's bytes without a copy; the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Only the sign of precedence is checked, since its exact value is not part of the contract.
TEST(Version, PrecedenceAndSameRelease) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    // Numeric parts compare as numbers ("0.10.0" above "0.9.0"), a pre-release ranks below its
    // release, numeric identifiers compare numerically ("beta.2" below "beta.11") while words
    // compare as text ("rc" above "beta"), build metadata is ignored, a leading "v" is allowed and
    // parts may reach the uint64 maximum.
    const Case cases[] = {
        {"0.3.0", "0.3.0", 0},
        {"0.4.0", "0.3.0", 1},
        {"0.3.1", "0.3.0", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.10.0", "0.9.0", 1},
        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.5", "1.0.0", 0},
        {"v1.2.3", "1.2.3", 0},
        {"18446744073709551615.0.0", "1.0.0", 1},
    };
    for (const auto& c : cases) {
        auto a = up::parse_version(c.a);
        auto b = up::parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto order = up::precedence(*a, *b);
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
    }
    // Rejected: too few or too many parts, leading zeros in numbers or numeric pre-release
    // identifiers, empty pre-release or build, non-digits, a leading space, and 2^64, one past the
    // uint64 maximum.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+", " 1.2.3",
                            "18446744073709551616.0.0"})
        EXPECT_FALSE(up::parse_version(bad)) << bad;

    // Unlike precedence, same_release counts build metadata, and texts that are not versions
    // compare exactly, case included.
    EXPECT_TRUE(up::same_release("1.5.0", "1.5.0"));
    EXPECT_TRUE(up::same_release("v1.5.0", "1.5.0"));
    EXPECT_FALSE(up::same_release("1.5.0+a", "1.5.0"));  // build counts here
    EXPECT_FALSE(up::same_release("1.4.0", "1.5.0"));
    EXPECT_TRUE(up::same_release("nightly", "nightly"));
    EXPECT_FALSE(up::same_release("nightly", "Nightly"));
}

TEST(Signature, PassAndFailWithTheirTexts) {
    const KeyPair key = make_key();
    const KeyPair other = make_key();
    const std::string archive = "the archive's bytes";
    // Tab-separated fields; only the "version:" field is compared with the announced version.
    const std::string signed_comment = "timestamp:1\tfile:rulvo.tar.gz\tversion:1.5.0";
    const std::string good = sign_file(key, archive, signed_comment);
    // The exact text expected when the signed version differs from the announced one; "(none)"
    // stands for a comment with no version field.
    const auto mismatch = [](std::string_view signed_as, std::string_view announced) {
        return "The update was signed for version " + std::string(signed_as) +
               " but the update endpoint announced version " + std::string(announced) +
               ". The endpoint response may have been tampered with to force installing a different release.";
    };

    // Editing the trusted-comment line of a valid file, where 13 is the length of "version:1.5.0",
    // makes the global signature fail, so this must be reported as a failed verification and not
    // as a version mismatch.
    std::string tampered_comment = good;
    tampered_comment.replace(tampered_comment.find("version:1.5.0"), 13, "version:1.5.1");
    struct Case {
        const char* name;
        std::string pubkey;
        std::string signature;  // the file, encoded below
        std::string bytes;
        std::string version;
        std::string failure;  // empty: passes
    };
    const Case cases[] = {
        {"prehashed", public_key_base64(key), good, archive, "1.5.0", ""},
        {"legacy", public_key_base64(key), sign_file(key, archive, signed_comment, false), archive, "1.5.0", ""},
        {"signed with a leading v", public_key_base64(key), sign_file(key, archive, "version:v1.5.0"), archive, "1.5.0",
         ""},
        // An older signed archive must not pass for a newer release.
        {"no version in the comment", public_key_base64(key), sign_file(key, archive, "timestamp:1"), archive, "9.9.9",
         mismatch("(none)", "9.9.9")},
        {"an empty comment", public_key_base64(key), sign_file(key, archive, ""), archive, "1.5.0",
         mismatch("(none)", "1.5.0")},
        {"an empty version", public_key_base64(key), sign_file(key, archive, "version:"), archive, "1.5.0",
         mismatch("", "1.5.0")},
        {"other key", public_key_base64(other), good, archive, "1.5.0", std::string(up::other_key)},
        {"tampered bytes", public_key_base64(key), good, archive + "!", "1.5.0", std::string(up::verification_failed)},
        {"legacy, tampered bytes", public_key_base64(key), sign_file(key, archive, "", false), "x", "1.5.0",
         std::string(up::verification_failed)},
        {"tampered trusted comment", public_key_base64(key), tampered_comment, archive, "1.5.1",
         std::string(up::verification_failed)},
        {"version mismatch", public_key_base64(key), sign_file(key, archive, "version:1.4.0"), archive, "1.5.0",
         mismatch("1.4.0", "1.5.0")},
    };
    for (const auto& c : cases) {
        // The signature file is base64-encoded here, as the manifest carries it.
        auto result = up::verify_update(c.pubkey, base64(c.signature), bytes_of(c.bytes), c.version);
        if (c.failure.empty()) {
            EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error());
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.failure) << c.name;
        }
    }
    // Texts that are not keys or signatures fail with a description, never pass.
    EXPECT_FALSE(up::verify_update("not base64!", base64(good), bytes_of(archive), "1.5.0"));
    // Bytes that are not a signature file at all, then a file with only its first line.
    EXPECT_FALSE(up::verify_update(public_key_base64(key), base64("\xff\xfe"), bytes_of(archive), "1.5.0"));
    EXPECT_FALSE(
        up::verify_update(public_key_base64(key), base64("untrusted comment: x\n"), bytes_of(archive), "1.5.0"));
}

// A signature made by Debian's minisign program reads and checks here.
TEST(Signature, MadeByTheMinisignProgram) {
    // Needs the minisign program on PATH; without it the test is skipped, not failed.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    TempDir dir;
    const auto d = dir.path.string();
    const std::string archive = "archive made for minisign";
    write_file(dir.path / "update.tar.gz", archive);
    // -W makes the key without a password, so the command runs unattended.
    const std::string generate = "cd " + d + " && minisign -G -W -p key.pub -s key.sec >/dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    // The trusted comment carries "version:2.0.1", which must match the version passed to
    // verify_update.
    const std::string sign = "cd " + d + " && minisign -S -s key.sec -m update.tar.gz -t 'version:2.0.1' >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    const std::string pubkey = base64(read_file(dir.path / "key.pub"));
    const std::string signature = base64(read_file(dir.path / "update.tar.gz.minisig"));
    EXPECT_TRUE(up::verify_update(pubkey, signature, bytes_of(archive), "2.0.1"));
    auto wrong = up::verify_update(pubkey, signature, bytes_of(archive + " "), "2.0.1");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), up::verification_failed);
}

// One entry keyed by `up::platform_target()`, so the updater finds its own platform. The values
// are inserted without escaping, so they must not contain quotes.
std::string manifest(std::string_view version, std::string_view url, std::string_view signature,
                     std::string_view notes = "Fixes") {
    return "{\"version\":\"" + std::string(version) + "\",\"notes\":\"" + std::string(notes) +
           "\",\"date\":\"2026-12-01T00:00:00Z\",\"platforms\":{\"" + up::platform_target() + "\":{\"url\":\"" +
           std::string(url) + "\",\"signature\":\"" + std::string(signature) + "\"}}}";
}

// Members are built in declaration order: `dir` exists before `server` writes its certificate
// there, and `server` is destroyed before `dir` is removed. Each request is answered with the
// current `body` and `status`, which tests change between checks.
struct Feed : ::testing::Test {
    TempDir dir;
    KeyPair key = make_key();
    std::string body = "{}";
    int status = 200;
    TlsServer server{dir.path, [this](const Request&) {
                         Response r;
                         r.status = status;
                         r.reason = status == 200 ? "OK" : "Oops";
                         r.body = body;
                         return r;
                     }};

    // One endpoint on the test server, trusting only its CA file, with `key` as the update key.
    up::UpdaterSettings settings(std::string_view current = "0.3.0") {
        up::UpdaterSettings s;
        s.endpoints = {server.url("/rulvo/latest.json")};
        s.pubkey = public_key_base64(key);
        s.current_version = std::string(current);
        s.http.ca_file = server.ca_file();
        return s;
    }
};

TEST_F(Feed, CheckOutcomes) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::optional<std::string> found;  // the version, when one is offered
        std::string failure;               // a part of the failure's text, when it fails
    };
    // The check succeeds without fetching the archive, so a signature over "x" is passed through
    // unchanged and compared as text.
    const std::string sig = sign_base64(key, "x", "version:0.4.0");
    // Equal and older versions offer nothing; so does "0.3.0-rc.1", which ranks below the running
    // "0.3.0".
    const Case cases[] = {
        {"newer", manifest("0.4.0", "https://h/a.tar.gz", sig), 200, "0.4.0", ""},
        {"equal", manifest("0.3.0", "https://h/a.tar.gz", sig), 200, std::nullopt, ""},
        {"older", manifest("0.2.9", "https://h/a.tar.gz", sig), 200, std::nullopt, ""},
        {"pre-release of ours", manifest("0.3.0-rc.1", "https://h/a.tar.gz", sig), 200, std::nullopt, ""},
        {"server error", "oops", 500, std::nullopt, "`Download request failed with status: 500 Internal Server Error`"},
        {"not JSON", "<html>", 200, std::nullopt, "the update manifest is not JSON"},
        {"no version", "{\"platforms\":{}}", 200, std::nullopt, "the update manifest has no text `version`"},
        {"bad version", manifest("latest", "https://h/a", sig), 200, std::nullopt,
         "`latest` is not a semantic version"},
        {"no entry for us", "{\"version\":\"0.4.0\",\"platforms\":{\"other\":{}}}", 200, std::nullopt,
         "the update manifest has no entry for " + up::platform_target()},
    };
    for (const auto& c : cases) {
        body = c.body;
        status = c.status;
        // A fresh updater for each case, so nothing carries over between cases.
        auto updater = up::Updater::create(settings());
        ASSERT_TRUE(updater);
        auto result = updater->check();
        if (!c.failure.empty()) {
            ASSERT_FALSE(result) << c.name;
            // Failures are matched by a part of their text.
            EXPECT_NE(result.error().find(c.failure), std::string::npos) << c.name << ": " << result.error();
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        ASSERT_EQ(result->has_value(), c.found.has_value()) << c.name;
        if (c.found) {
            EXPECT_EQ((*result)->version, *c.found);
            EXPECT_EQ((*result)->notes, "Fixes");
            EXPECT_EQ((*result)->url, "https://h/a.tar.gz");
            EXPECT_EQ((*result)->signature, sig);
        }
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/rulvo/latest.json");
}

// A feed that trickles its manifest a byte at a time is given up at the check's deadline.
TEST_F(Feed, CheckEndsAtItsDeadline) {
    // 100000 bytes at 20 ms each would take 2000 s; the 700 ms deadline must end the check long
    // before that.
    server.set_handler([](const Request&) {
        Response r;
        r.body = std::string(100000, ' ');
        r.trickle = std::chrono::milliseconds(20);
        return r;
    });
    auto s = settings();
    s.check_deadline = std::chrono::milliseconds(700);
    const auto started = std::chrono::steady_clock::now();
    const auto result = up::Updater::create(s)->check();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the request took longer than 700 ms");
    EXPECT_GE(took, std::chrono::milliseconds(700));
    // The 4 s bound leaves room for a slow machine while still proving the body was not awaited.
    EXPECT_LT(took, std::chrono::seconds(4));
}

TEST_F(Feed, CertificateChecksAndPlainHttp) {
    body = manifest("0.4.0", "https://h/a", "s");
    auto untrusted = settings();
    // A CA file that does not exist: the handshake fails, so the server records no request.
    untrusted.http.ca_file = (dir.path / "no-such-ca.pem").string();
    auto result = up::Updater::create(untrusted)->check();
    ASSERT_FALSE(result);
    EXPECT_TRUE(server.requests().empty());

    // The system store does not know the test's certificate either.
    untrusted.http.ca_file.clear();
    EXPECT_FALSE(up::Updater::create(untrusted)->check());

    auto plain = settings();
    // An http endpoint is refused when the updater is created, so nothing ever connects to port 1.
    plain.endpoints = {"http://127.0.0.1:1/rulvo/latest.json"};
    auto refused = up::Updater::create(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the update endpoint http://127.0.0.1:1/rulvo/latest.json does not use the `https` protocol");
}

// The handler returns a copy of `response` for each request, so a test edits the member to shape
// the next answer.
struct Download : Feed {
    // 300000 bytes spans several 65536-byte writes, so progress is reported in more than one
    // piece.
    std::string archive = std::string(300000, 'a');
    Response response;

    void SetUp() override {
        server.set_handler([this](const Request&) { return response; });
        response.body = archive;
    }
    // The signature covers `archive`, so any change to `response.body` no longer matches it.
    up::UpdateHandle handle(std::string_view comment = "version:0.4.0") {
        return up::UpdateHandle{"0.4.0", std::nullopt, std::nullopt, server.url("/rulvo-0.4.0.tar.gz"),
                                sign_base64(key, archive, comment)};
    }
};

TEST_F(Download, BodyHeadersAndChunks) {
    std::uint64_t seen = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    auto updater = up::Updater::create(settings());
    // The callback gets each piece's size and the total, if known; the pieces must add up to the
    // archive's length.
    auto bytes = updater->download(handle(), [&](std::size_t n, std::optional<std::uint64_t> total) {
        seen += n;
        totals.push_back(total);
    });
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), archive);
    EXPECT_EQ(seen, archive.size());
    ASSERT_FALSE(totals.empty());
    for (const auto& t : totals) EXPECT_EQ(t, archive.size());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("accept"), "application/octet-stream");
    EXPECT_TRUE(requests[0].headers.contains("user-agent"));

    // Without a length the total is unknown.
    response.announce_length = false;
    totals.clear();
    // Without Content-Length every call reports no total.
    ASSERT_TRUE(updater->download(handle(), [&](std::size_t, auto total) { totals.push_back(total); }));
    for (const auto& t : totals) EXPECT_EQ(t, std::nullopt);
}

TEST_F(Download, Failures) {
    struct Case {
        const char* name;
        std::function<void(Response&, up::UpdaterSettings&)> arrange;
        std::string failure;  // exact, or a part when `part`
        bool part;
    };
    // The 599 case sends the phrase "Whatever" yet expects "<unknown status code>", so the error
    // text takes its phrase from the status code, not from the server.
    const Case cases[] = {
        {"404",
         [](Response& r, auto&) {
             r.status = 404;
             r.reason = "Not Found";
         },
         "`Download request failed with status: 404 Not Found`", false},
        {"status without a phrase",
         [](Response& r, auto&) {
             r.status = 599;
             r.reason = "Whatever";
         },
         "`Download request failed with status: 599 <unknown status code>`", false},
        {"truncated body", [](Response& r, auto&) { r.close_after = 100000; }, "transfer closed", true},
        {"stall",
         [](Response& r, up::UpdaterSettings& s) {
             // 1000 bytes, then silence longer than the 300 ms stall limit.
             r.stall_after = 1000;
             s.http.stall_limit = std::chrono::milliseconds(300);
         },
         "the download stalled: no data for 300 ms", false},
        // A byte every 50 ms never stalls, yet would take days for a release.
        {"trickle",
         [](Response& r, up::UpdaterSettings& s) {
             // 50 ms per byte is 20 bytes a second, below the 100 bytes a second required over a
             // 600 ms window.
             r.trickle = std::chrono::milliseconds(50);
             s.http.min_rate = 100;
             s.http.rate_window = std::chrono::milliseconds(600);
         },
         "the download is too slow: ", true},
        {"announced over the cap", [](Response&, up::UpdaterSettings& s) { s.http.max_body = 1000; },
         "the update is larger than the limit of 1000 bytes", false},
        {"unannounced over the cap",
         [](Response& r, up::UpdaterSettings& s) {
             r.announce_length = false;
             s.http.max_body = 1000;
         },
         "the update is larger than the limit of 1000 bytes", false},
        {"bytes not matching the signature", [](Response& r, auto&) { r.body[0] = 'b'; },
         std::string(up::verification_failed), false},
    };
    for (const auto& c : cases) {
        // Reset the response, since `arrange` changes it for a single case.
        response = Response{};
        response.body = archive;
        auto s = settings();
        c.arrange(response, s);
        const auto started = std::chrono::steady_clock::now();
        auto result = up::Updater::create(s)->download(handle(), {});
        // At 50 ms a byte the trickle case would need 15000 s in full, so every case must fail
        // within 5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
        ASSERT_FALSE(result) << c.name;
        if (c.part) {
            EXPECT_NE(result.error().find(c.failure), std::string::npos) << c.name << ": " << result.error();
        } else {
            EXPECT_EQ(result.error(), c.failure) << c.name;
        }
    }
}

// Quitting asks a transfer to stop: a slow but steady download ends at once instead of when it completes.
TEST_F(Download, AStopRequestEndsASlowTransferAtOnce) {
    response.body = archive;
    // 300000 bytes at 20 ms each would take 6000 s; the stop at 300 ms must end the download well
    // within 1500 ms.
    response.trickle = std::chrono::milliseconds(20);
    auto s = settings();
    std::stop_source stop;
    s.http.stop = stop.get_token();
    std::size_t seen = 0;
    const auto started = std::chrono::steady_clock::now();
    std::jthread quitting([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    auto result = up::Updater::create(s)->download(handle(), [&](std::size_t length, auto) { seen += length; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), up::stopped_text);
    EXPECT_GT(seen, 0u) << "the transfer had begun";

    // Asked before it starts, it sends nothing.
    const auto before = server.requests().size();
    // The token is already stopped, so the download ends with `stopped_text` and the server sees
    // no new request.
    EXPECT_EQ(up::Updater::create(s)->download(handle(), {}).error(), up::stopped_text);
    EXPECT_EQ(server.requests().size(), before);
}

// A plain http download URL is not refused like an endpoint; it only warns once and then goes
// ahead.
TEST_F(Download, PlainHttpAddressOnlyWarns) {
    std::vector<std::string> warnings;
    auto s = settings();
    s.warn = [&](const std::string& w) { warnings.push_back(w); };
    auto h = handle();
    h.url = "http://127.0.0.1:9/rulvo.tar.gz";  // nothing listens: the request fails after the warning
    EXPECT_FALSE(up::Updater::create(s)->download(h, {}));
    EXPECT_EQ(warnings,
              std::vector<std::string>{"the update download URL http://127.0.0.1:9/rulvo.tar.gz does not use the "
                                       "`https` protocol"});
}

// An application folder shared with the user's own files: a release replaces only what it holds.
struct Install : ::testing::Test {
    TempDir dir;
    fs::path app = dir.path / "Rulvo";
    // 1 << 20 is the 1048576-byte unpack limit named in the size-cap failure below.
    up::InstallSettings settings{app, "rulvo-desktop", 1 << 20, 1000, {}, {}};
    std::map<std::string, std::string> before;

    // The release's own files first, then the user's; `before` records everything as it stands
    // before any install.
    void SetUp() override {
        write_file(app / "rulvo-desktop", "old version", 0755);
        write_file(app / "rulvo", "old daemon", 0755);
        // The user's own: a script, a link to it, a folder the release also has and one it has not.
        write_file(app / "my-script.sh", "#!/bin/sh\necho mine\n", 0750);
        fs::create_symlink("my-script.sh", app / "mine");
        write_file(app / "share/mine.txt", "kept", 0600);
        write_file(app / "notes/todo", "kept too", 0644);
        before = snapshot(app);
    }
    // The folder must match the snapshot in modes and bytes, and no staging or backup may remain
    // beside it.
    void expect_untouched() {
        EXPECT_EQ(snapshot(app), before);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Rulvo"}) << "something was left beside the application";
    }
    // What the user put there, as it was.
    void expect_foreign_files_kept() {
        const auto now = snapshot(app);
        // A missing entry shows as "(gone)", so the failure names what went missing.
        for (const char* mine : {"my-script.sh", "mine", "share/mine.txt", "notes", "notes/todo"})
            EXPECT_EQ(now.contains(mine) ? now.at(mine) : "(gone)", before.at(mine)) << mine;
    }
};

// "bin-link" points through share and back up to the executable, so it stays inside the folder;
// lib is 0750.
const std::vector<Entry> release_entries{{Entry::dir, "./", "", 0755},
                                         {Entry::file, "./rulvo-desktop", "new version", 0755},
                                         {Entry::file, "./rulvo", "new daemon", 0755},
                                         {Entry::dir, "./share", "", 0755},
                                         {Entry::file, "./share/notes.txt", "hello"},
                                         {Entry::symlink, "./share/current", "notes.txt"},
                                         {Entry::dir, "./lib", "", 0750},
                                         {Entry::file, "./lib/helper", "helper", 0755},
                                         {Entry::symlink, "./bin-link", "share/../rulvo-desktop"}};

TEST_F(Install, PutsTheReleaseInPlaceAndLeavesTheRestAlone) {
    const auto archive = make_tar_gz(release_entries);
    const auto installed = up::install_archive(bytes_of(archive), settings);
    ASSERT_TRUE(installed) << installed.error();
    const auto now = snapshot(app);
    // 493 is 0755 and 488 is 0750 in the decimal form `snapshot` prints.
    EXPECT_EQ(now.at("rulvo-desktop"), "file 493 new version");
    EXPECT_EQ(now.at("rulvo"), "file 493 new daemon");
    EXPECT_EQ(read_file(app / "share/current"), "hello");
    EXPECT_EQ(now.at("lib"), "folder 488");
    EXPECT_EQ(read_file(app / "bin-link"), "new version");
    expect_foreign_files_kept();
    // Nothing of the install stays inside the folder or beside it.
    EXPECT_EQ(now.size(), before.size() + 5)
        << "the release's share/notes.txt, share/current, lib, lib/helper, bin-link";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Rulvo"});

    // The same release again changes nothing further.
    const auto once = snapshot(app);
    // A second install of the same release must leave the folder exactly as the first one did.
    ASSERT_TRUE(up::install_archive(bytes_of(archive), settings));
    EXPECT_EQ(snapshot(app), once);
}

TEST_F(Install, HostileOrBrokenArchivesLeaveTheOldVersion) {
    // Each hostile archive also holds a valid executable, so the extra entry alone is what is
    // refused.
    const Entry exe{Entry::file, "rulvo-desktop", "new version", 0755};
    struct Case {
        const char* name;
        std::string archive;
        std::string failure;
    };
    // Two 600 KiB files make 1228800 bytes, above the 1048576 limit, though each one alone fits.
    const std::string big(600 * 1024, 'x');
    // "link through a link" resolves d/y to the folder itself and x to its parent, so links
    // already in the archive must be followed when checked. "write through a link" has a link that
    // stays inside, yet a file placed under it is refused at unpack. The three conflict cases
    // collide with the user's folder "notes", file "my-script.sh" and link "mine".
    const Case cases[] = {
        {"absolute path", make_tar_gz({exe, {Entry::file, "/tmp/rulvo-evil", "x"}}),
         "the update archive holds an absolute path: /tmp/rulvo-evil"},
        {"dot-dot", make_tar_gz({exe, {Entry::file, "share/../../evil", "x"}}),
         "the update archive holds a path leaving its folder: share/../../evil"},
        {"absolute link", make_tar_gz({exe, {Entry::symlink, "etc", "/etc"}}),
         "the update archive holds a link leaving its folder: etc"},
        {"relative link out", make_tar_gz({exe, {Entry::symlink, "share/up", "../../x"}}),
         "the update archive holds a link leaving its folder: share/up"},
        {"link through a link",
         make_tar_gz(
             {exe, {Entry::dir, "d", "", 0755}, {Entry::symlink, "d/y", ".."}, {Entry::symlink, "x", "d/y/.."}}),
         "the update archive holds a link leaving its folder: x"},
        {"write through a link",
         make_tar_gz({exe, {Entry::symlink, "inside", "."}, {Entry::file, "inside/rulvo-desktop2", "x"}}),
         "could not unpack inside/rulvo-desktop2"},
        {"hard link", make_tar_gz({exe, {Entry::hardlink, "h", "/etc/passwd"}}),
         "the update archive holds a hard link: h"},
        {"special file", make_tar_gz({exe, {Entry::fifo, "pipe", "", 0644}}),
         "the update archive holds a special file: pipe"},
        {"over the size cap", make_tar_gz({exe, {Entry::file, "a", big}, {Entry::file, "b", big}}),
         "the update archive unpacks to more than 1048576 bytes"},
        {"no executable", make_tar_gz({{Entry::file, "README", "x"}}), "the update archive holds no rulvo-desktop"},
        {"executable that is a folder", make_tar_gz({{Entry::dir, "rulvo-desktop", "", 0755}}),
         "the update archive holds no rulvo-desktop"},
        {"executable that is a link",
         make_tar_gz({{Entry::file, "real", "x", 0755}, {Entry::symlink, "rulvo-desktop", "real"}}),
         "the update archive holds no rulvo-desktop"},
        {"executable that cannot run", make_tar_gz({{Entry::file, "rulvo-desktop", "new version", 0644}}),
         "the update archive's rulvo-desktop is not executable"},
        {"a file where the user has a folder", make_tar_gz({exe, {Entry::file, "notes", "x"}}),
         "the application folder holds the folder " + fs::canonical(app).string() +
             "/notes where the update has a file"},
        {"a folder where the user has a file", make_tar_gz({exe, {Entry::file, "my-script.sh/x", "x"}}),
         "the application folder holds " + fs::canonical(app).string() + "/my-script.sh where the update has a folder"},
        {"a folder where the user has a link", make_tar_gz({exe, {Entry::file, "mine/x", "x"}}),
         "the application folder holds " + fs::canonical(app).string() + "/mine where the update has a folder"},
        {"the install's own name", make_tar_gz({exe, {Entry::file, ".rulvo-update-x", "x"}}),
         "the update archive holds a name the install uses: .rulvo-update-x"},
        {"not an archive", "definitely not gzip", "the update is not a gzip tar archive"},
        {"truncated",
         [&] {
             // A fixed seed gives the same noise each run; noise barely compresses, so cutting the
             // output in half lands inside the file's data.
             std::mt19937 random(7);
             std::string noise(200 * 1024, '\0');
             for (auto& c : noise) c = static_cast<char>(random());
             const auto whole = make_tar_gz({exe, {Entry::file, "a", noise}});
             return whole.substr(0, whole.size() / 2);
         }(),
         "cannot be read"},
    };
    for (const auto& c : cases) {
        auto result = up::install_archive(bytes_of(c.archive), settings);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().find(c.failure), std::string::npos) << c.name << ": " << result.error();
        expect_untouched();
        // The absolute path must never have been created on the real file system.
        EXPECT_FALSE(fs::exists("/tmp/rulvo-evil"));
    }
}

// Whichever change fails, every one made before it is taken back and the folder is as it was, byte for byte.
TEST_F(Install, AFailureAtAnyChangeTakesEveryChangeBack) {
    const auto archive = make_tar_gz(release_entries);
    for (int fail_at = 0;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        int changes = 0;
        std::vector<std::string> asked;
        // Called before each change with its canonical destination; the `fail_at`-th call fails,
        // and the loop raises `fail_at` until the install gets through, each failed round having
        // to restore the folder.
        settings.before_change = [&](const fs::path& dest) -> std::expected<void, std::string> {
            asked.push_back(dest.lexically_relative(fs::canonical(app)).string());
            if (changes++ == fail_at) return std::unexpected(std::string("injected"));
            return {};
        };
        const auto result = up::install_archive(bytes_of(archive), settings);
        if (result) {
            // Every entry of the release was asked for, in order, folders before what they hold.
            EXPECT_EQ(asked, (std::vector<std::string>{"bin-link", "lib", "lib/helper", "rulvo", "rulvo-desktop",
                                                       "share", "share/current", "share/notes.txt"}));
            EXPECT_EQ(read_file(app / "rulvo-desktop"), "new version");
            expect_foreign_files_kept();
            break;
        }
        EXPECT_EQ(result.error(),
                  "the application folder " + fs::canonical(app).string() + " cannot be updated: injected");
        expect_untouched();
        // Bounds the loop if the install never stops failing.
        ASSERT_LT(fail_at, 20) << "the install never got through";
    }
}

TEST_F(Install, UnwritableFolderLeavesTheOldVersion) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere: scripts/test runs this as an unprivileged user";
    // Owner read and execute only, so writing fails with EACCES; with no `elevate` set the install
    // fails with that error.
    fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = up::install_archive(bytes_of(make_tar_gz({{Entry::file, "rulvo-desktop", "new", 0755}})), settings);
    // Permissions are restored before any assertion can return early, so TempDir can still remove
    // the folder.
    fs::permissions(app, fs::perms::owner_all);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "the application folder " + fs::canonical(app).string() + " cannot be updated: Permission denied");
    expect_untouched();
}

// A folder of the user's own inside a folder they cannot write, as ~/.local/bin may be: no administrator needed.
TEST_F(Install, UnwritableParentNeedsNoAdministrator) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere: scripts/test runs this as an unprivileged user";
    int asked = 0;
    // Any call would fail the install, so success also proves administrator rights were never
    // asked for.
    settings.elevate = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
        ++asked;
        return std::unexpected(std::string("not expected"));
    };
    // Only the parent is read-only; since nothing can be added beside the application folder, the
    // install has to work inside it.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = up::install_archive(bytes_of(make_tar_gz({{Entry::file, "rulvo-desktop", "new", 0755}})), settings);
    fs::permissions(dir.path, fs::perms::owner_all);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(read_file(app / "rulvo-desktop"), "new");
    expect_foreign_files_kept();
}

// Runs argv as given, no shell in between, standing in for the administrator prompt; answers as the app's prompt does.
std::expected<void, std::string> run_directly(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, raw.front(), nullptr, nullptr, raw.data(), environ) != 0) return std::unexpected("no spawn");
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return std::unexpected("status " + std::to_string(status));
}

// The administrator step puts the release in place wherever the application lives, whatever its folder is called:
// the paths reach the fixed script as arguments only, and the user's own files stay.
TEST_F(Install, ElevatedInstallTakesAnyFolderName) {
    const auto tar = make_tar_gz({{Entry::file, "./rulvo-desktop", "new version", 0755},
                                  {Entry::dir, "./share", "", 0755},
                                  {Entry::symlink, "./share/app", "../rulvo-desktop"},
                                  {Entry::file, "./-dash $(touch evil)", "odd name"}});
    const auto archive = bytes_of(tar);
    // Parent names with a space, a leading dash, shell substitutions, quotes and a newline.
    for (const std::string parent :
         {"plain", "with space", "-dash", "it's $(touch evil) `touch evil` \"q\"", "new\nline"}) {
        SCOPED_TRACE(parent);
        const fs::path where = dir.path / parent / "Rulvo";
        write_file(where / "rulvo-desktop", "old version", 0755);
        write_file(where / "old-only", "old", 0644);
        write_file(where / "share/mine", "mine", 0600);
        std::vector<std::vector<std::string>> seen;
        // A copy, so the fixture's settings stay the same for every parent name.
        auto s = settings;
        s.app_dir = where;
        s.elevate = [&](const std::vector<std::string>& argv) {
            seen.push_back(argv);
            return run_directly(argv);
        };
        const auto installed = up::install_archive_elevated(archive, s);
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_EQ(seen.size(), 1u);
        const auto& argv = seen.front();
        // From index 6 on, the release's entries come relative and sorted, folders with a trailing
        // slash; "-dash …" sorts before "rulvo-desktop".
        EXPECT_EQ(std::vector(argv.begin() + 6, argv.end()),
                  (std::vector<std::string>{"-dash $(touch evil)", "rulvo-desktop", "share/", "share/app"}));
        EXPECT_EQ(argv[0], "/bin/sh");
        // argv[5] carries the canonical application folder, argv[4] the private copy of the
        // release, and argv[2] the script text, which must not contain the parent's name.
        EXPECT_EQ(argv[5], fs::canonical(where).string());
        EXPECT_EQ(argv[2].find(parent), std::string::npos) << "a path reached the script's text";
        EXPECT_FALSE(fs::exists(argv[4])) << "the private copy stays behind";
        // "old-only" stays although the release lacks it, and the user's share/mine keeps mode
        // 0600 (384); 420 is 0644.
        EXPECT_EQ(snapshot(where), (std::map<std::string, std::string>{
                                       {"-dash $(touch evil)", "file 420 odd name"},
                                       {"old-only", "file 420 old"},
                                       {"rulvo-desktop", "file 493 new version"},
                                       {"share", "folder 493"},
                                       {"share/app", "link -> ../rulvo-desktop"},
                                       {"share/mine", "file 384 mine"},
                                   }));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path / parent)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Rulvo"}) << "the install left something beside the application";
    }
    // No "evil" file exists in the working folder or the temp folder, so no name was ever run as a
    // shell command.
    EXPECT_FALSE(fs::exists("evil"));
    EXPECT_FALSE(fs::exists(dir.path / "evil"));
}

// The script takes back every change when any entry fails to move in: the k-th is taken from the release under it.
TEST_F(Install, ElevatedFailureAtAnyEntryTakesEveryChangeBack) {
    const auto archive = make_tar_gz(release_entries);
    const std::vector<std::string> files{"bin-link",      "lib/helper",    "rulvo",
                                         "rulvo-desktop", "share/current", "share/notes.txt"};
    for (const auto& missing : files) {
        SCOPED_TRACE(missing);
        settings.elevate = [&](const std::vector<std::string>& argv) {
            // Removing one file from the private copy makes the script fail while moving it in,
            // after earlier entries may already have moved; it exits 1, seen as "status 256".
            fs::remove(fs::path(argv[4]) / missing);
            return run_directly(argv);
        };
        const auto result = up::install_archive_elevated(bytes_of(archive), settings);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "the application folder " + fs::canonical(app).string() + " cannot be updated: status 256");
        expect_untouched();
    }
    // The script refuses a file where a folder stands even when the folder came after the checks.
    settings.elevate = [&](const std::vector<std::string>& argv) {
        fs::create_directory(app / "rulvo-desktop.new");
        auto with_conflict = argv;
        with_conflict.push_back("rulvo-desktop.new");
        return run_directly(with_conflict);
    };
    ASSERT_FALSE(up::install_archive_elevated(bytes_of(archive), settings));
    // The injected folder goes before the comparison, since it was never part of the user's files.
    fs::remove(app / "rulvo-desktop.new");
    expect_untouched();
}

TEST_F(Install, ElevatedFailuresLeaveTheOldVersion) {
    int asked = 0;
    auto s = settings;
    // A bad archive is refused before anyone is asked for a password.
    s.elevate = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
        ++asked;
        return {};
    };
    struct Case {
        std::string archive;
        std::string failure;
    };
    const Case refused[] = {
        {make_tar_gz({{Entry::file, "../evil", "x"}}), "the update archive holds a path leaving its folder: ../evil"},
        {make_tar_gz({{Entry::file, "other", "x"}}), "the update archive holds no rulvo-desktop"},
        {make_tar_gz({{Entry::file, "rulvo-desktop", "x", 0600}}),
         "the update archive's rulvo-desktop is not executable"},
        {make_tar_gz({{Entry::file, "rulvo-desktop", "x", 0755}, {Entry::file, "notes", "x"}}),
         "the application folder holds the folder " + fs::canonical(app).string() +
             "/notes where the update has a file"},
    };
    for (const auto& c : refused) {
        auto result = up::install_archive_elevated(bytes_of(c.archive), s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.failure);
    }
    EXPECT_EQ(asked, 0);
    expect_untouched();

    // A dismissed prompt says so, and nothing moved.
    s.elevate = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("the administrator prompt was cancelled"));
    };
    auto cancelled =
        up::install_archive_elevated(bytes_of(make_tar_gz({{Entry::file, "rulvo-desktop", "new", 0755}})), s);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "the application folder " + fs::canonical(app).string() +
                                     " cannot be updated: the administrator prompt was cancelled");
    expect_untouched();

    // Without a way to ask, the install says it needs one.
    s.elevate = nullptr;
    EXPECT_FALSE(up::install_archive_elevated(bytes_of(make_tar_gz({{Entry::file, "rulvo-desktop", "new", 0755}})), s));
    expect_untouched();
}

// Here `install_archive` itself turns to `elevate` when the folder cannot be written, asking
// exactly once; a cancelled prompt leaves the old version.
TEST_F(Install, UnwritableFolderAsksForAdministratorRights) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere: scripts/test runs this as an unprivileged user";
    int asked = 0;
    settings.elevate = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
        ++asked;
        return std::unexpected(std::string("the administrator prompt was cancelled"));
    };
    fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = up::install_archive(bytes_of(make_tar_gz({{Entry::file, "rulvo-desktop", "new", 0755}})), settings);
    fs::permissions(app, fs::perms::owner_all);
    EXPECT_FALSE(result);
    EXPECT_EQ(asked, 1);
    expect_untouched();
}

}  // namespace
