/*
 * Tests the embedded asset table and serve_asset against a fixture of four files. They check each
 * key and its content, that the table's script hashes are the Content-Security-Policy sha256
 * sources of the served script bytes, and that path lookup decodes, trims a trailing slash, and
 * otherwise falls back to /index.html. HTML alone gets the policy with "script-src 'self'" and the
 * hashes appended. A Brotli stream that does not decode counts as missing. percent_decode replaces
 * bad escapes with U+FFFD.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rulvo_platform/assets.hpp"

namespace rulvo_fixture {
// The fixture's table of embedded files, read afresh by each test below.
rulvo_platform::AssetTable embedded_assets();
}

namespace {

using rulvo_platform::AssetTable;
using rulvo_platform::serve_asset;

// The base policy given to serve_asset, which extends it with script-src for HTML only.
const std::string policy = "default-src 'self'";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A CSP hash source: base64 of the 32-byte digest is 44 characters, plus the NUL EVP_EncodeBlock
// writes makes 45. With "'sha256-" and the closing quote that is 53, as checked below.
std::string sha256_policy_hash(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    unsigned char text[45];
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(text)) + "'";
}

TEST(EmbeddedAssets, HoldEveryFixtureFileUnderItsKey) {
    const AssetTable table = rulvo_fixture::embedded_assets();
    std::vector<std::string> keys;
    for (const auto& asset : table.assets) keys.emplace_back(asset.key);
    // Sorted so the check does not depend on the table's own order.
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"/assets/bridge.js", "/assets/fixture.css", "/assets/probe.js",
                                              "/index.html"}));
    const auto document = rulvo_platform::lookup_asset(table, "/index.html");
    ASSERT_TRUE(document);
    EXPECT_TRUE(text_of(*document).starts_with("<!doctype html>"));
    EXPECT_FALSE(rulvo_platform::lookup_asset(table, "/assets/missing.js"));
}

TEST(EmbeddedAssets, HashesAreThoseOfTheServedScripts) {
    const AssetTable table = rulvo_fixture::embedded_assets();
    std::vector<std::string> expected;
    for (const char* key : {"/assets/bridge.js", "/assets/probe.js"}) {
        const auto script = rulvo_platform::lookup_asset(table, key);
        ASSERT_TRUE(script) << key;
        expected.push_back(sha256_policy_hash(*script));
    }
    const std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
    // Compared as an ordered vector, so the table must list bridge.js before probe.js, as the loop
    // does.
    EXPECT_EQ(hashes, expected);
    for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u);
}

struct ServeCase {
    std::string path;
    std::string served_key;
};

// Lets gtest print a failing case as its quoted path.
void PrintTo(const ServeCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class Serving : public testing::TestWithParam<ServeCase> {};

TEST_P(Serving, AnswersTheExactKeyOrFallsBackToTheEntryDocument) {
    const auto response = serve_asset(rulvo_fixture::embedded_assets(), GetParam().path, policy);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->key, GetParam().served_key);
}

// "%70" decodes to 'p'; "%zz" decodes to a replacement character, so no key matches; "/index" gets
// no ".html" added and falls back.
INSTANTIATE_TEST_SUITE_P(Paths, Serving,
                         testing::Values(ServeCase{"/", "/index.html"}, ServeCase{"", "/index.html"},
                                         ServeCase{"/index.html", "/index.html"}, ServeCase{"/menubar", "/index.html"},
                                         ServeCase{"/menubar/", "/index.html"},
                                         ServeCase{"/assets/probe.js", "/assets/probe.js"},
                                         ServeCase{"/assets/probe.js/", "/assets/probe.js"},
                                         ServeCase{"/assets/%70robe.js", "/assets/probe.js"},
                                         ServeCase{"/assets/missing-AbCd1234.js", "/index.html"},
                                         ServeCase{"/assets/%zz.js", "/index.html"},
                                         ServeCase{"/index", "/index.html"}));

TEST(Serving, PutsThePolicyWithScriptHashesOnHtmlOnly) {
    const AssetTable table = rulvo_fixture::embedded_assets();
    const auto document = serve_asset(table, "/", policy);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->content_type, "text/html");
    std::string expected = policy + "; script-src 'self'";
    for (const auto hash : table.script_hashes) expected += " " + std::string(hash);
    EXPECT_EQ(document->content_security_policy, expected);

    const struct {
        const char* path;
        const char* type;
    } others[] = {{"/assets/probe.js", "text/javascript"}, {"/assets/fixture.css", "text/css"}};
    for (const auto& other : others) {
        const auto response = serve_asset(table, other.path, policy);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->content_type, other.type);
        // The policy is absent, not empty, for scripts and styles.
        EXPECT_FALSE(response->content_security_policy) << other.path;
    }
}

std::vector<std::uint8_t> compress(std::string_view text) {
    // The 16 spare bytes are slack beyond Brotli's bound; `size` goes in as the capacity and comes
    // back as the written length.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Serving, TreatsABrokenStreamAsMissingAndFailsOnlyWithoutTheEntryDocument) {
    const auto document = compress("<!doctype html>");
    auto script = compress("export {};");
    // Half a stream fails to decode, which is how "broken" is made here.
    script.resize(script.size() / 2);  // cut short
    const rulvo_platform::EmbeddedAsset with_entry[] = {{"/index.html", document}, {"/assets/a.js", script}};
    // The table's script hashes are empty here, so the fallback document's policy ends at
    // "script-src 'self'" with no hashes.
    const auto fallen_back = serve_asset({with_entry, {}}, "/assets/a.js", policy);
    ASSERT_TRUE(fallen_back);
    EXPECT_EQ(fallen_back->key, "/index.html");
    EXPECT_EQ(fallen_back->content_security_policy, policy + "; script-src 'self'");

    const rulvo_platform::EmbeddedAsset without_entry[] = {{"/assets/a.js", script}};
    // With nothing decodable to fall back on, serving fails even for "/".
    EXPECT_FALSE(serve_asset({without_entry, {}}, "/", policy));
}

TEST(PercentDecoding, DecodesEscapesAndReplacesInvalidOnes) {
    EXPECT_EQ(rulvo_platform::percent_decode("/a%20b%2Fc"), "/a b/c");
    // The literal is split so "\xBD" does not swallow the following "2" as another hex digit. The
    // cut escape "%2" becomes U+FFFD and the "2" stays.
    EXPECT_EQ(rulvo_platform::percent_decode("/a%2"),
              "/a\xEF\xBF\xBD"
              "2");
    EXPECT_EQ(rulvo_platform::percent_decode("%G0"),
              "\xEF\xBF\xBD"
              "G0");
}

}  // namespace
