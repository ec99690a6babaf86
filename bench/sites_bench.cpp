// Reading and rewriting a `rulvo_sites` answer of 1,000 varied sites with our typed reader and writer, against parsing
// the same text to a tree with Boost.JSON and simdjson.

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/types.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace json = rulvo_rpc::json;
using namespace rulvo_rpc::types;

// Both the generator and typed_read's check use this count.
constexpr std::size_t site_count = 1000;

// 1,000 sites of every kind and status, with optional fields present or not, escapes, non-ASCII text and timestamps
// with and without fractions; the same text on every run.
std::vector<Site> make_sites() {
    // A fixed seed gives the same 1,000 sites and the same text on every run; pick(n) returns a
    // value from 0 to n - 1 by modulo.
    std::mt19937_64 random(20251216);
    const auto pick = [&](std::uint64_t n) { return random() % n; };
    const char* const words[] = {"shop", "api", "blog", "admin", "café", "docs", "grafana", "n8n", "storybook", "vite"};
    std::vector<Site> sites;
    sites.reserve(site_count);
    for (std::size_t i = 0; i < site_count; ++i) {
        Site site;
        const std::string word = words[pick(std::size(words))];
        // pick(3) gives 0..2 and pick(6) gives 0..5, cast straight to the enums.
        site.kind = static_cast<SiteKind>(pick(3));
        site.status = static_cast<SiteStatus>(pick(6));
        switch (site.kind) {
        case SiteKind::Local:
            site.id = word + "-" + std::to_string(i) + ".local";
            site.address = site.id;
            site.urls = {"https://" + site.id, "http://" + site.id};
            break;
        case SiteKind::Quick:
            site.id = "brave-" + word + "-" + std::to_string(i);
            // Quick sites get an address and URL only half the time, so the reader meets both an
            // absent and a present optional.
            if (pick(2)) {
                site.address = site.id + ".trycloudflare.com";
                site.urls = {"https://" + *site.address};
            }
            break;
        case SiteKind::Domain:
            site.id = word + std::to_string(i) + ".example.com";
            site.address = site.id;
            site.urls = {"https://" + site.id};
            // The account name's embedded quotes make the writer escape and the reader unescape.
            site.account =
                CloudflareAccountRef{"0f1e2d3c4b5a69788796a5b4c3d2e1f" + std::to_string(pick(10)), "Acme \"Prod\" Ltd"};
            site.key = pick(2) ? "work" : "personal key";
            break;
        }
        // In one case in three the target is a bare port from 3000 to 3999; otherwise a URL with a
        // port from 1024 to 61023.
        site.target =
            pick(3) == 0 ? std::to_string(3000 + pick(1000)) : "http://127.0.0.1:" + std::to_string(1024 + pick(60000));
        site.enabled = pick(2) == 1;
        site.auto_start = pick(2) == 1;
        // Running and rate-limited sites always have a start time, and others one time in four.
        // Nanos is 0 one time in three, otherwise whole milliseconds: pick 250 gives 250,000,000.
        if (site.status == SiteStatus::Running || site.status == SiteStatus::RateLimited || pick(4) == 0) {
            const auto nanos = pick(3) == 0 ? std::uint32_t{0} : static_cast<std::uint32_t>(pick(1000) * 1'000'000);
            site.started_at = json::Timestamp{1'700'000'000 + static_cast<std::int64_t>(pick(50'000'000)), nanos};
        }
        // The problem text has a newline to escape; only rate-limited sites also carry a retry
        // time.
        if (site.status == SiteStatus::Failed || site.status == SiteStatus::RateLimited) {
            site.problem =
                TunnelProblem{site.status == SiteStatus::Failed ? rulvo_rpc::error::ErrorCode::OriginUnreachable
                                                                : rulvo_rpc::error::ErrorCode::RateLimited,
                              "Nothing answers on the target.\nCheck that the app is running.", std::nullopt};
            if (site.status == SiteStatus::RateLimited) site.problem->retry_at = json::Timestamp{1'760'000'000, 0};
        }
        // One name in three has a tab, another escape; the others have no name.
        site.started_by = ClientInfo{static_cast<ClientKind>(pick(3)),
                                     pick(3) == 0 ? std::optional<std::string>("claude\tcode") : std::nullopt};
        // One value in four ranges up to 2^40, beyond 32 bits, so wide numbers are written and
        // read too.
        site.requests = pick(4) == 0 ? pick(std::uint64_t{1} << 40) : pick(10'000);
        sites.push_back(std::move(site));
    }
    return sites;
}

// Built once on first use and shared, so every benchmark reads the same text.
const std::string& sites_text() {
    static const std::string text = json::to_json(make_sites());
    return text;
}

// Bytes processed are iterations × text length, so the library reports throughput in bytes per
// second.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// A failed read or a lost site throws rather than timing a partial result.
void typed_read(benchmark::State& state) {
    const std::string& text = sites_text();
    for (auto _ : state) {
        auto sites = json::read_text<std::vector<Site>>(text);
        if (!sites || sites->size() != site_count) throw std::runtime_error("read failed");
        benchmark::DoNotOptimize(sites);
    }
    report(state, text.size());
}

void typed_write(benchmark::State& state) {
    const std::string& text = sites_text();
    // Read once before the loop, with value() throwing on failure, so only writing is timed.
    const auto sites = json::read_text<std::vector<Site>>(text).value();
    for (auto _ : state) {
        std::string out;
        // Only 128 bytes are reserved, so the string's growth to the full text is part of each
        // timed write.
        out.reserve(128);
        json::write(out, sites);
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

void typed_read_and_rewrite(benchmark::State& state) {
    const std::string& text = sites_text();
    for (auto _ : state) {
        const auto sites = json::read_text<std::vector<Site>>(text);
        std::string out;
        out.reserve(128);
        json::write(out, *sites);
        // The text came from the same writer, so an equal length checks the round trip without
        // comparing the contents.
        if (out.size() != text.size()) throw std::runtime_error("rewrite differs");
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

void boost_json_parse(benchmark::State& state) {
    const std::string& text = sites_text();
    for (auto _ : state) {
        boost::json::value tree = boost::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    report(state, text.size());
}

void simdjson_dom_parse(benchmark::State& state) {
    const std::string& text = sites_text();
    // The padded copy simdjson needs is made outside the loop, and the parser is reused so its
    // buffers are allocated once.
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element tree;
        if (parser.parse(padded).get(tree) != simdjson::SUCCESS) throw std::runtime_error("simdjson failed");
        benchmark::DoNotOptimize(tree);
    }
    report(state, text.size());
}

}  // namespace

// Each benchmark is registered under a display name; the order here is the order of the report.
BENCHMARK(typed_read)->Name("rulvo typed read (1000 sites)");
BENCHMARK(typed_write)->Name("rulvo typed write (1000 sites)");
BENCHMARK(typed_read_and_rewrite)->Name("rulvo typed read + rewrite (1000 sites)");
BENCHMARK(boost_json_parse)->Name("Boost.JSON parse to tree");
BENCHMARK(simdjson_dom_parse)->Name("simdjson DOM parse");
