/*
 * Tests TunnelApiClient end to end against a scripted test server. Each test gives serve a server
 * coroutine that reads requests and writes exact answer text, then gives run a client coroutine
 * that connects and makes the calls. The tests check the exact request each method writes, how the
 * result reads back as its C++ type, and how parse failures and daemon errors turn into
 * TunnelError. Event and log streams are covered too, including the unsubscribe a dropped stream
 * sends. A bad answer or bad event must cost only its own call or item and leave the connection
 * open.
 */
#include "rulvo_rpc/api.hpp"
#include "client_served.hpp"
#include "client_test_server.hpp"
#include "rulvo_rpc/json/codec.hpp"

#include <variant>

namespace {

namespace asio = boost::asio;
namespace client = rulvo_rpc::client;
namespace json = rulvo_rpc::json;
namespace types = rulvo_rpc::types;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using rulvo_rpc::api::TunnelApiClient;
using rulvo_rpc::error::ClientFailure;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;
using rulvo_rpc::socket::SocketAddress;
using rulvo_test::result_answer;
using rulvo_test::ServerSession;
using rulvo_test::TestServer;
using rulvo_test::use_tuple;
using Client = client::Client;

// The result is true only when the reply succeeded and its value equals expected; a failed reply
// gives false, so a row can report it instead of aborting the loop.
template <class T>
asio::awaitable<bool> reads_as(rulvo_rpc::api::Reply<T> reply, T expected) {
    auto got = co_await std::move(reply);
    co_return got&&* got == expected;
}

// A void reply counts as read when it holds no error.
asio::awaitable<bool> reads_nothing(rulvo_rpc::api::Reply<void> reply) {
    auto got = co_await std::move(reply);
    co_return got.has_value();
}

// ServedTest provides serve, run and connect. m_seen gathers each request the server reads, in
// arrival order, for the test to compare afterwards.
class Api : public rulvo_test::ServedTest {
protected:
    // Answers each request with the next of `results` and notes what it was sent.
    void answer_in_turn(std::vector<std::string> results) {
        // results is copied into the coroutine, which runs after this call returns; this is
        // captured so m_seen must outlive the session. Once the answers run out, the session waits
        // in s.hold() instead of returning.
        serve([this, results](ServerSession& s) -> asio::awaitable<void> {
            for (const auto& result : results) {
                const auto request = co_await s.read();
                // If the connection ends early, m_seen stays short, and the size assertions in the
                // test catch that.
                if (!request) co_return;
                m_seen.push_back(*request);
                co_await s.send(result_answer(*request, result));
            }
            co_await s.hold();
        });
    }

    std::vector<std::string> m_seen;
};

// Builds the exact compact text the client is expected to write. The params key is left out when
// there are none; request(3, "rulvo_site", R"(["web"])") gives
// {"jsonrpc":"2.0","id":3,"method":"rulvo_site","params":["web"]}.
std::string request(std::size_t id, std::string_view method, std::optional<std::string_view> params) {
    std::string out = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) + "\"";
    if (params) out += R"(,"params":)" + std::string(*params);
    return out + "}";
}

// Every method of the table: the exact request it sends, and its answer read back as the result type.
TEST_F(Api, EveryMethodSendsItsRequestAndReadsItsResult) {
    // One method's expected wire form: the method name, the params text or nothing, the canned
    // result the server answers with, and a call that reports whether the reply read back.
    struct Row {
        std::string method;
        std::optional<std::string> params;
        std::string result;
        std::function<asio::awaitable<bool>(const Client&)> call;
    };

    // Only two fields are set. The settings_set row shows the others going out with their
    // defaults: use_system_cloudflared false, usage_counts true, auto_install_updates false.
    types::Settings settings;
    settings.notify_on_down = true;
    settings.cloudflared_path = "/opt/cf";
    const types::SignupRequest signup{"Ada", "ada@example.com", "I agree"};
    // The nullopt second field is left out of the params entirely, as the rulvo_site_create row
    // expects.
    const types::CreateSite create{types::SiteKind::Quick, std::nullopt, "http://localhost:3000", false};
    const types::UpdateSite no_change{};
    types::LogQuery query;
    query.level = types::LogLevel::Warn;
    query.tail = 10;
    // SecretText streams as its mask, but the key_add row expects its JSON form to carry the plain
    // token "tok-123".
    const types::AddKey key{"work", types::SecretText("tok-123")};
    const types::RenameKey rename{"work", "home"};
    const types::SecretText token("tok-456");

    types::DaemonStatus status;
    status.version = "1.2.3";
    status.pid = 42;
    types::Site site;
    site.id = "web";
    site.target = "http://localhost:3000";
    types::CloudflaredInfo cloudflared;
    cloudflared.version = "2025.1.0";
    types::LocalCa ca;
    ca.created = true;
    types::AgentSkill skill;
    skill.label = "Claude Code";
    skill.path = "/home/u/.claude/skills/rulvo/SKILL.md";
    types::ApiKey api_key;
    api_key.name = "work";
    types::TokenCheck check;
    check.account_name = "Ada's account";
    types::TargetCheck target{true, "reachable"};
    types::DoctorReport report;
    report.checks.push_back(types::DoctorCheck{types::CheckStatus::Warn, "cloudflared", "rulvo cloudflared install"});
    const std::vector<types::ListeningPort> ports = {types::ListeningPort{3000, "node"}};
    const std::vector<types::Site> sites = {site};
    const std::vector<types::LogLine> lines = {types::LogLine{{}, types::LogLevel::Error, "web", "boom"}};
    const std::vector<types::ApiKey> keys = {api_key};
    const std::vector<types::DomainGroup> domains = {types::DomainGroup{{"a1", "Ada"}, "work", {}}};
    const std::vector<types::AgentSkill> skills = {skill};

    // Serialises the sample as the server's answer, and the call checks that the client reads that
    // answer back equal to the sample. This makes a round trip through json::to_json and the
    // client's reader. T comes from the sample's type, and the sample is copied into the call so
    // the row owns it.
    const auto row = [](std::string method, std::optional<std::string> params, const auto& sample, auto invoke) {
        using T = std::remove_cvref_t<decltype(sample)>;
        return Row{std::move(method), std::move(params), json::to_json(sample),
                   [sample, invoke](const Client& c) { return reads_as<T>(invoke(c), sample); }};
    };
    // Used for void methods: the canned answer is JSON null, and the call checks only that the
    // reply has no error.
    const auto nothing = [](std::string method, std::optional<std::string> params, auto invoke) {
        return Row{std::move(method), std::move(params), "null",
                   [invoke](const Client& c) { return reads_nothing(invoke(c)); }};
    };
    using A = TunnelApiClient;
    // The order here sets both the order of answers and the request ids. The loop below expects
    // row i to carry id i, so the client must number requests from 0 on a fresh connection. Rows
    // that capture by reference use locals that stay alive until run returns.
    const std::vector<Row> rows = {
        row("rulvo_status", {}, status, [](const Client& c) { return A::status(c); }),
        nothing("rulvo_shutdown", {}, [](const Client& c) { return A::shutdown(c); }),
        row("rulvo_doctor", {}, report, [](const Client& c) { return A::doctor(c); }),
        row("rulvo_settings_get", {}, settings, [](const Client& c) { return A::settings_get(c); }),
        row("rulvo_settings_set",
            R"([{"notify_on_down":true,"use_system_cloudflared":false,"cloudflared_path":"/opt/cf","usage_counts":true,"auto_install_updates":false}])",
            settings, [&](const Client& c) { return A::settings_set(c, settings); }),
        row("rulvo_ports_listening", {}, ports, [](const Client& c) { return A::ports_listening(c); }),
        nothing("rulvo_signup", R"([{"name":"Ada","email":"ada@example.com","consent_text":"I agree"}])",
                [&](const Client& c) { return A::signup(c, signup); }),
        row("rulvo_cloudflared_info", {}, cloudflared, [](const Client& c) { return A::cloudflared_info(c); }),
        row("rulvo_cloudflared_install", {}, cloudflared, [](const Client& c) { return A::cloudflared_install(c); }),
        row("rulvo_cloudflared_use", "[null]", cloudflared,
            [](const Client& c) { return A::cloudflared_use(c, std::nullopt); }),
        row("rulvo_cloudflared_use", R"(["/usr/local/bin/cloudflared"])", cloudflared,
            [](const Client& c) { return A::cloudflared_use(c, std::filesystem::path("/usr/local/bin/cloudflared")); }),
        row("rulvo_sites", {}, sites, [](const Client& c) { return A::sites(c); }),
        row("rulvo_site", R"(["web"])", site, [](const Client& c) { return A::site(c, "web"); }),
        row("rulvo_site_create", R"([{"kind":"quick","target":"http://localhost:3000","auto_start":false}])", site,
            [&](const Client& c) { return A::site_create(c, create); }),
        row("rulvo_site_update", R"(["web",{}])", site,
            [&](const Client& c) { return A::site_update(c, "web", no_change); }),
        row("rulvo_site_start", R"(["web"])", site, [](const Client& c) { return A::site_start(c, "web"); }),
        row("rulvo_site_stop", R"(["web"])", site, [](const Client& c) { return A::site_stop(c, "web"); }),
        nothing("rulvo_site_remove", R"(["web"])", [](const Client& c) { return A::site_remove(c, "web"); }),
        row("rulvo_test_target", R"(["localhost:3000"])", target,
            [](const Client& c) { return A::test_target(c, "localhost:3000"); }),
        row("rulvo_logs", R"([{"level":"warn","tail":10}])", lines, [&](const Client& c) { return A::logs(c, query); }),
        row("rulvo_keys", {}, keys, [](const Client& c) { return A::keys(c); }),
        row("rulvo_key_verify", R"(["tok-456"])", check, [&](const Client& c) { return A::key_verify(c, token); }),
        row("rulvo_key_add", R"([{"name":"work","token":"tok-123"}])", api_key,
            [&](const Client& c) { return A::key_add(c, key); }),
        row("rulvo_key_replace", R"([{"name":"work","token":"tok-123"}])", api_key,
            [&](const Client& c) { return A::key_replace(c, key); }),
        row("rulvo_key_rename", R"([{"from":"work","to":"home"}])", api_key,
            [&](const Client& c) { return A::key_rename(c, rename); }),
        nothing("rulvo_key_remove", R"(["work"])", [](const Client& c) { return A::key_remove(c, "work"); }),
        row("rulvo_domains", {}, domains, [](const Client& c) { return A::domains(c); }),
        row("rulvo_local_ca", {}, ca, [](const Client& c) { return A::local_ca(c); }),
        row("rulvo_local_ca_trust", {}, ca, [](const Client& c) { return A::local_ca_trust(c); }),
        row("rulvo_local_ca_remove", {}, ca, [](const Client& c) { return A::local_ca_remove(c); }),
        row("rulvo_skills", {}, skills, [](const Client& c) { return A::skills(c); }),
        row("rulvo_skill_text", {}, std::string("# Rulvo\n"), [](const Client& c) { return A::skill_text(c); }),
        row("rulvo_skill_install", R"(["claude_code"])", skill,
            [](const Client& c) { return A::skill_install(c, types::SkillTarget::ClaudeCode); }),
        row("rulvo_skill_remove", R"(["mondrel"])", skill,
            [](const Client& c) { return A::skill_remove(c, types::SkillTarget::Mondrel); }),
    };

    // Canned answers, in the same order as the rows.
    std::vector<std::string> results;
    for (const auto& r : rows) results.push_back(r.result);
    answer_in_turn(results);
    std::vector<bool> read;
    // All calls share one connection and run one after another, so row i's request meets answer i.
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        for (const auto& r : rows) read.push_back(co_await r.call(c));
    });
    // Both sizes are asserted before indexing, so a short run fails here instead of reading out of
    // range.
    ASSERT_EQ(m_seen.size(), rows.size());
    ASSERT_EQ(read.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Compares the full request text, so field order, omitted keys and ids all count.
        EXPECT_EQ(m_seen[i], request(i, rows[i].method, rows[i].params));
        EXPECT_TRUE(read[i]) << rows[i].method << " did not read " << rows[i].result;
    }
}

// A method that answers nothing takes JSON null only; a result that does not read is the client's parse error.
TEST_F(Api, AnswersThatDoNotReadAsTheResultType) {
    // site_remove reads its result as unit. JSON null is the only answer that reads; each other
    // answer must fail with exactly the parse text given here.
    const struct {
        std::string result;
        std::optional<std::string> error;  // the failure's text; nothing when it reads
    } removes[] = {
        {"null", std::nullopt},
        {"{}", "Parse error: invalid type: map, expected unit at line 1 column 0"},
        {"true", "Parse error: invalid type: boolean `true`, expected unit at line 1 column 4"},
        {"[]", "Parse error: invalid type: sequence, expected unit at line 1 column 0"},
    };
    std::vector<std::string> results;
    for (const auto& r : removes) results.push_back(r.result);
    // Three more answers, for sites, status and skill_text in that order. "[]" reads as an empty
    // list, {"version":"1"} lacks required fields, and 5 is not a string.
    results.push_back("[]");
    results.push_back(R"({"version":"1"})");
    results.push_back("5");
    answer_in_turn(results);
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        for (const auto& r : removes) {
            // Each call takes the next answer in turn, so pass i meets removes[i].
            const auto removed = co_await TunnelApiClient::site_remove(c, "web");
            if (!r.error) {
                EXPECT_TRUE(removed);
                continue;
            }
            CO_ASSERT_TRUE(!removed);
            EXPECT_EQ(removed.error().kind(), ClientFailure::Kind::parse_error);
            EXPECT_EQ(removed.error().text(), *r.error);
            // A client parse failure converts to an Internal TunnelError that carries the same
            // text.
            EXPECT_EQ(TunnelError::from(removed.error()), TunnelError::make(ErrorCode::Internal, *r.error));
        }
        const auto none = co_await TunnelApiClient::sites(c);
        CO_ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());

        const auto status = co_await TunnelApiClient::status(c);
        CO_ASSERT_TRUE(!status);
        // Which field is reported missing depends on the reader, so only the prefix is checked.
        EXPECT_TRUE(status.error().text().starts_with("Parse error: missing field `")) << status.error().text();

        const auto text = co_await TunnelApiClient::skill_text(c);
        CO_ASSERT_TRUE(!text);
        EXPECT_EQ(text.error().text(), "Parse error: invalid type: integer `5`, expected a string at line 1 column 1");
    });
}

// A TargetCheck whose skipped key `x` makes the whole result `depth` levels deep.
std::string nested_target_check(std::size_t depth) {
    // The enclosing object plus depth-1 arrays gives depth levels. For depth 3 the result is
    // {"x":[[]],"reachable":true,"message":"ok"}: the object and two arrays.
    return R"({"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           R"(,"reachable":true,"message":"ok"})";
}

// A fault in one answer whose id can be found fails that call alone, as `internal` with the reader's message; the
// connection and the calls after it go on. The depth limit counts from the result, not from the message around it.
TEST_F(Api, ABadAnswerCostsOnlyItsCall) {
    // Every answer after the cases carries this result, and so does each case that should read.
    const types::TargetCheck ok{true, "ok"};
    // Cases one and two put the id before and after the result, so the id must be found even when
    // the result fails. Depth 128 reads and 129 does not. Bad error data falls back to the error's
    // own message, and a truncated answer or trailing text fails only that call.
    const struct {
        std::string answer;  // `@` stands for the request's id
        std::optional<TunnelError> error;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":@,"result":{"reachable":true,"message":"\udc00"}})",
         TunnelError::make(ErrorCode::Internal,
                           "Parse error: lone leading surrogate in hex escape at line 1 column 35")},
        {R"({"jsonrpc":"2.0","result":{"reachable":true,"message":"\udc00"},"id":@})",
         TunnelError::make(ErrorCode::Internal,
                           "Parse error: lone leading surrogate in hex escape at line 1 column 35")},
        {R"({"jsonrpc":"2.0","id":@,"result":)" + nested_target_check(128) + "}", std::nullopt},
        {R"({"jsonrpc":"2.0","id":@,"result":)" + nested_target_check(129) + "}",
         TunnelError::make(ErrorCode::Internal, "Parse error: recursion limit exceeded at line 1 column 133")},
        // Error data that does not read leaves the error object's own message.
        {R"({"jsonrpc":"2.0","id":@,"error":{"code":-32000,"message":"bad data","data":{"code":"not_found","message":"\udc00"}}})",
         TunnelError::make(ErrorCode::Internal, "bad data")},
        {R"({"jsonrpc":"2.0","id":@,"error":{"code":-32000,"message":"\udc00"}})",
         TunnelError::make(ErrorCode::Internal,
                           "Parse error: lone leading surrogate in hex escape at line 1 column 7")},
        {R"({"jsonrpc":"2.0","id":@,"result":{"reachable":tr)",
         TunnelError::make(ErrorCode::Internal, "Parse error: EOF while parsing an object at line 1 column 48")},
        {R"({"jsonrpc":"2.0","id":@,"result":{"reachable":true,"message":"ok"}} x)",
         TunnelError::make(ErrorCode::Internal, "Parse error: trailing characters at line 1 column 69")},
    };
    // Answers each request with the next case, then answers everything after with ok until the
    // connection closes.
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        for (const auto& c : cases) {
            const auto request = co_await s.read();
            if (!request) co_return;
            std::string answer = c.answer;
            // Only the first '@' is replaced, and each case holds exactly one.
            answer.replace(answer.find('@'), 1, rulvo_test::id_of(*request));
            co_await s.send(answer);
        }
        while (auto request = co_await s.read()) co_await s.send(result_answer(*request, json::to_json(ok)));
    });
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        // One call per case, in order, so call i meets case i.
        for (const auto& one : cases) {
            const auto checked = co_await TunnelApiClient::test_target(c, "localhost:3000");
            if (!one.error) {
                EXPECT_EQ(checked, ok) << one.answer;
                continue;
            }
            CO_ASSERT_TRUE(!checked);
            EXPECT_EQ(TunnelError::from(checked.error()), *one.error) << one.answer;
        }
        // Every case has failed or passed by now; the connection must still be open and the next
        // call must read ok.
        EXPECT_FALSE(c.is_closed());
        EXPECT_EQ(co_await TunnelApiClient::test_target(c, "localhost:3000"), ok);
    });
}

// The daemon's error record reaches the caller unchanged through TunnelError::from.
TEST_F(Api, ADaemonErrorIsTheDaemonsRecord) {
    // The error object's data carries the daemon's own record, with code, message and hint; the
    // outer message "not found" differs from it.
    serve([](ServerSession& s) -> asio::awaitable<void> {
        const auto request = co_await s.read();
        if (!request) co_return;
        co_await s.send(
            R"({"jsonrpc":"2.0","id":)" + rulvo_test::id_of(*request) +
            R"(,"error":{"code":-32000,"message":"not found","data":{"code":"not_found","message":"no site `web`","hint":"rulvo sites"}}})");
        co_await s.hold();
    });
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        const auto started = co_await TunnelApiClient::site_start(c, "web");
        CO_ASSERT_TRUE(!started);
        // from takes the code, message and hint from data, and the fourth field stays nullopt.
        EXPECT_EQ(TunnelError::from(started.error()),
                  (TunnelError{ErrorCode::NotFound, "no site `web`", "rulvo sites", std::nullopt}));
    });
}

// The stop step gives `rulvo_shutdown` a few seconds; a daemon that never answers does not hold it up.
TEST_F(Api, ShutdownUnderAShortLimit) {
    // The server never answers, so shutdown can finish only by being cancelled.
    serve([](ServerSession& s) -> asio::awaitable<void> { co_await s.hold(); });
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        // The || operator races shutdown against a 20ms timer and cancels the loser. Index 1 means
        // the timer won, so a pending shutdown gave way instead of blocking the caller.
        asio::steady_timer limit(co_await asio::this_coro::executor, 20ms);
        const auto outcome = co_await (TunnelApiClient::shutdown(c) || limit.async_wait(use_tuple));
        EXPECT_EQ(outcome.index(), 1u);
    });
}

TEST_F(Api, TheEventStream) {
    // Gathers the subscribe request and every message after it, in order.
    std::vector<std::string> seen;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        seen.push_back(*subscribe);
        // The subscribe result "ev" is the subscription id, and each notification names it to
        // reach this stream.
        co_await s.send(result_answer(*subscribe, R"("ev")"));
        co_await s.send(rulvo_test::notification(R"("ev")", R"({"type":"site_removed","data":{"id":"web"}})"));
        // brand_new is not a known event type and must fail alone.
        co_await s.send(rulvo_test::notification(R"("ev")", R"({"type":"brand_new"})"));
        co_await s.send(rulvo_test::notification(R"("ev")", R"({"type":"keys_changed"})"));
        // Answers null to everything after the subscribe; here that is the unsubscribe and then
        // the shutdown.
        while (auto message = co_await s.read()) {
            seen.push_back(*message);
            co_await s.send(result_answer(*message, "null"));
        }
    });
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        {
            auto events = co_await TunnelApiClient::subscribe_events(c);
            CO_ASSERT_TRUE(events);
            const auto removed = co_await events->next();
            // The outer result is the stream's own success and the inner one is the event's parse;
            // both must hold.
            CO_ASSERT_TRUE(removed && *removed);
            EXPECT_EQ(**removed, types::Event(types::event::SiteRemoved{"web"}));
            // An event that does not read is a failure of its own; the stream goes on.
            const auto unknown = co_await events->next();
            CO_ASSERT_TRUE(unknown && !*unknown);
            EXPECT_TRUE(unknown->error().text().starts_with("Parse error: unknown variant `brand_new`"))
                << unknown->error().text();
            const auto keys = co_await events->next();
            CO_ASSERT_TRUE(keys && *keys);
            EXPECT_EQ(**keys, types::Event(types::event::KeysChanged{}));
        }
        // Sent after the stream is dropped, making it the third message the server sees.
        EXPECT_TRUE(co_await TunnelApiClient::shutdown(c));
    });
    // Expects the subscribe, the unsubscribe and the shutdown, in that order.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], R"({"jsonrpc":"2.0","id":0,"method":"rulvo_subscribe_events"})");
    EXPECT_EQ(seen[1], R"({"jsonrpc":"2.0","id":2,"method":"rulvo_unsubscribe_events","params":["ev"]})");
}

// An event that does not read, for whatever reason, is a failure of its own as long as its subscription can be found;
// the stream goes on with the next one.
TEST_F(Api, ABadEventCostsOnlyItself) {
    // The result object, the data object and depth-2 arrays give depth levels; depth 128 nests 126
    // arrays.
    const auto nested_removal = [](std::size_t depth) {
        return R"({"type":"site_removed","data":{"id":"web","x":)" + std::string(depth - 2, '[') +
               std::string(depth - 2, ']') + "}}";
    };
    // Cut off inside a string after the subscription id, so the failure can still be routed to
    // this stream. The expected error column equals the text's length.
    const std::string truncated =
        R"({"jsonrpc":"2.0","method":"rulvo_event","params":{"subscription":"ev","result":{"type":"keys_cha)";
    const std::vector<std::string> messages = {
        rulvo_test::notification(R"("ev")", R"({"type":"site_removed","data":{"id":"\udc00"}})"),
        rulvo_test::notification(R"("ev")", nested_removal(128)),
        rulvo_test::notification(R"("ev")", nested_removal(129)),
        truncated,
        rulvo_test::notification(R"("ev")", R"({"type":"keys_changed"})"),
    };
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        co_await s.send(result_answer(*subscribe, R"("ev")"));
        for (const auto& message : messages) co_await s.send(message);
        co_await s.hold();
    });
    // One entry per message, in the same order: either the event it reads as or the text of its
    // failure.
    const std::vector<std::variant<types::Event, std::string>> expected = {
        "Parse error: lone leading surrogate in hex escape at line 1 column 43",
        types::Event(types::event::SiteRemoved{"web"}),
        "Parse error: recursion limit exceeded at line 1 column 173",
        "Parse error: EOF while parsing a string at line 1 column " + std::to_string(truncated.size()),
        types::Event(types::event::KeysChanged{}),
    };
    std::vector<std::variant<types::Event, std::string>> got;
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        auto events = co_await TunnelApiClient::subscribe_events(c);
        CO_ASSERT_TRUE(events);
        // Reads exactly as many items as expected. A failed stream aborts through CO_ASSERT, and a
        // failed item is kept as its error text.
        while (got.size() < expected.size()) {
            auto event = co_await events->next();
            CO_ASSERT_TRUE(event);
            if (*event) {
                got.emplace_back(std::move(**event));
            } else {
                got.emplace_back(event->error().text());
            }
        }
        EXPECT_FALSE(c.is_closed());
    });
    EXPECT_EQ(got, expected);
}

// Uses a numeric subscription id: id() reports it as the text "4", and the unsubscribe sends it
// back unquoted as [4].
TEST_F(Api, TheLogStream) {
    std::vector<std::string> seen;
    serve([&](ServerSession& s) -> asio::awaitable<void> {
        const auto subscribe = co_await s.read();
        if (!subscribe) co_return;
        seen.push_back(*subscribe);
        co_await s.send(result_answer(*subscribe, "4"));
        co_await s.send(rulvo_test::notification(
            "4", R"({"at":"2026-01-02T03:04:05Z","level":"info","source":"web","message":"GET / 200"})"));
        while (auto message = co_await s.read()) {
            seen.push_back(*message);
            co_await s.send(result_answer(*message, "null"));
        }
    });
    // Only source is set, so the subscribe params carry only that key.
    types::LogQuery query;
    query.source = "web";
    run([&]() -> asio::awaitable<void> {
        const Client c = co_await connect();
        {
            // Dropping this stream at the end of the scope sends rulvo_unsubscribe_logs before the
            // shutdown call below.
            auto lines = co_await TunnelApiClient::subscribe_logs(c, query);
            CO_ASSERT_TRUE(lines);
            EXPECT_EQ(lines->id(), "4");
            const auto line = co_await lines->next();
            CO_ASSERT_TRUE(line && *line);
            EXPECT_EQ((*line)->message, "GET / 200");
            EXPECT_EQ((*line)->source, "web");
        }
        EXPECT_TRUE(co_await TunnelApiClient::shutdown(c));
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], R"({"jsonrpc":"2.0","id":0,"method":"rulvo_subscribe_logs","params":[{"source":"web"}]})");
    // Dropping the stream sends the unsubscribe method with the id as its one parameter.
    EXPECT_EQ(seen[1], R"({"jsonrpc":"2.0","id":2,"method":"rulvo_unsubscribe_logs","params":[4]})");
}

}  // namespace
