/*
 * Turns each typed client method into one JSON-RPC call. The arguments are packed into a JSON
 * array of positional parameters and sent under a fixed `rulvo_` method name through the untyped
 * client. The raw result text is then read into the declared result type. typed_call passes a
 * transport failure through unchanged and turns an unreadable result into a parse error.
 * typed_subscribe wraps the raw subscription in a Stream that reads each item the same way.
 * Methods without arguments pass an empty optional, so the request carries no params member.
 */
#include "rulvo_rpc/api.hpp"

#include "rulvo_rpc/json/codec.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace rulvo_rpc::api {

namespace asio = boost::asio;
using client::CallResult;
using error::ClientFailure;

namespace {

// Positional parameters: one JSON array of the values in order, each in its compact form. The writers of these types
// (texts, an optional path held as text, records of texts, numbers, flags and enumerations) cannot fail.
template <class... P>
std::string params(const P&... values) {
    // Example: params(std::string("abc")) gives `["abc"]`; two values give `["abc",{...}]`. Called
    // with no values, it would give `[]`.
    std::string out = "[";
    bool first = true;
    const auto one = [&](const auto& value) {
        // A comma goes before every value but the first.
        if (!first) out.push_back(',');
        first = false;
        // The reference and const are stripped so that the Codec of the plain value type is
        // chosen.
        json::Codec<std::remove_cvref_t<decltype(value)>>::write(out, value);
    };
    (one(values), ...);
    out.push_back(']');
    return out;
}

// The whole result text read as T; a method that answers nothing accepts JSON null and nothing else.
template <class T>
CallResult<T> read_as(std::string_view text) {
    // A method with no answer must send exactly `null`; anything else, even `{}`, is a parse
    // failure.
    if constexpr (std::is_void_v<T>) {
        json::TextSource src(text);
        // Past the null, finish demands the end of the text. For any other first token,
        // invalid_type notes that a unit was expected. Either failure leaves its text in
        // src.error() for the line below.
        if (src.peek() == json::Token::null ? src.read_null() && src.finish() : src.invalid_type("unit")) return {};
        return std::unexpected(ClientFailure::parse_error(src.error().to_string()));
    } else {
        // read_text reads the whole result as T; its error text becomes the parse failure.
        auto value = json::read_text<T>(text);
        if (!value) return std::unexpected(ClientFailure::parse_error(value.error().to_string()));
        return std::move(*value);
    }
}

// The client and strings are taken by value, so the coroutine frame owns them across its
// suspension.
template <class T>
asio::awaitable<CallResult<T>> typed_call(client::Client client, std::string method,
                                          std::optional<std::string> parameters) {
    auto raw = co_await client.call(std::move(method), std::move(parameters));
    // A transport or JSON-RPC error from the raw call is passed on unchanged.
    if (!raw) co_return std::unexpected(std::move(raw.error()));
    co_return read_as<T>(*raw);
}

// The unsubscribe method name travels with the subscription so that the connection can close it
// later.
template <class T>
asio::awaitable<CallResult<Stream<T>>> typed_subscribe(client::Client client, std::string method,
                                                       std::optional<std::string> parameters, std::string unsubscribe) {
    auto raw = co_await client.subscribe(std::move(method), std::move(parameters), std::move(unsubscribe));
    if (!raw) co_return std::unexpected(std::move(raw.error()));
    // Items are not read here; Stream<T>::next reads each one as it arrives.
    co_return Stream<T>(std::move(*raw));
}

}  // namespace

// Empty when the stream has ended. A failed item becomes an error for that item alone, and the
// next call can still yield later items.
template <class T>
asio::awaitable<std::optional<CallResult<T>>> Stream<T>::next() {
    auto item = co_await m_raw.next_or_failure();
    if (!item) co_return std::nullopt;
    if (!*item) co_return std::unexpected(std::move(item->error()));
    // Each item is read with the same rules as a call result.
    co_return read_as<T>(**item);
}

// The template is defined in this file, so only these two item types can be used as streams.
template class Stream<types::LogLine>;
template class Stream<types::Event>;

using C = TunnelApiClient::Client;

Reply<types::DaemonStatus> TunnelApiClient::status(const C& c) {
    return typed_call<types::DaemonStatus>(c, "rulvo_status", {});
}
// The reply must be JSON null; see read_as.
Reply<void> TunnelApiClient::shutdown(const C& c) { return typed_call<void>(c, "rulvo_shutdown", {}); }
Reply<types::DoctorReport> TunnelApiClient::doctor(const C& c) {
    return typed_call<types::DoctorReport>(c, "rulvo_doctor", {});
}

Reply<types::Settings> TunnelApiClient::settings_get(const C& c) {
    return typed_call<types::Settings>(c, "rulvo_settings_get", {});
}
Reply<types::Settings> TunnelApiClient::settings_set(const C& c, const types::Settings& settings) {
    // The daemon answers with the settings it now holds.
    return typed_call<types::Settings>(c, "rulvo_settings_set", params(settings));
}
// Takes no parameters, so the request has no params member.
Reply<std::vector<types::ListeningPort>> TunnelApiClient::ports_listening(const C& c) {
    return typed_call<std::vector<types::ListeningPort>>(c, "rulvo_ports_listening", {});
}
Reply<void> TunnelApiClient::signup(const C& c, const types::SignupRequest& request) {
    return typed_call<void>(c, "rulvo_signup", params(request));
}

Reply<types::CloudflaredInfo> TunnelApiClient::cloudflared_info(const C& c) {
    return typed_call<types::CloudflaredInfo>(c, "rulvo_cloudflared_info", {});
}
Reply<types::CloudflaredInfo> TunnelApiClient::cloudflared_install(const C& c) {
    return typed_call<types::CloudflaredInfo>(c, "rulvo_cloudflared_install", {});
}
// A path that is given is written as its text.
Reply<types::CloudflaredInfo> TunnelApiClient::cloudflared_use(const C& c,
                                                               const std::optional<std::filesystem::path>& path) {
    // An absent path keeps its place as null.
    return typed_call<types::CloudflaredInfo>(c, "rulvo_cloudflared_use", params(path));
}

Reply<std::vector<types::Site>> TunnelApiClient::sites(const C& c) {
    return typed_call<std::vector<types::Site>>(c, "rulvo_sites", {});
}
Reply<types::Site> TunnelApiClient::site(const C& c, const std::string& id) {
    return typed_call<types::Site>(c, "rulvo_site", params(id));
}
Reply<types::Site> TunnelApiClient::site_create(const C& c, const types::CreateSite& request) {
    return typed_call<types::Site>(c, "rulvo_site_create", params(request));
}
// Two positional parameters, id first, then the partial update.
Reply<types::Site> TunnelApiClient::site_update(const C& c, const std::string& id, const types::UpdateSite& update) {
    return typed_call<types::Site>(c, "rulvo_site_update", params(id, update));
}
Reply<types::Site> TunnelApiClient::site_start(const C& c, const std::string& id) {
    return typed_call<types::Site>(c, "rulvo_site_start", params(id));
}
Reply<types::Site> TunnelApiClient::site_stop(const C& c, const std::string& id) {
    return typed_call<types::Site>(c, "rulvo_site_stop", params(id));
}
// The reply must be JSON null.
Reply<void> TunnelApiClient::site_remove(const C& c, const std::string& id) {
    return typed_call<void>(c, "rulvo_site_remove", params(id));
}
// The target string is sent as typed and checked by the daemon.
Reply<types::TargetCheck> TunnelApiClient::test_target(const C& c, const std::string& target) {
    return typed_call<types::TargetCheck>(c, "rulvo_test_target", params(target));
}

Reply<std::vector<types::LogLine>> TunnelApiClient::logs(const C& c, const types::LogQuery& query) {
    return typed_call<std::vector<types::LogLine>>(c, "rulvo_logs", params(query));
}

Reply<std::vector<types::ApiKey>> TunnelApiClient::keys(const C& c) {
    return typed_call<std::vector<types::ApiKey>>(c, "rulvo_keys", {});
}
// The token goes in the parameters; the TokenCheck answer does not contain it.
Reply<types::TokenCheck> TunnelApiClient::key_verify(const C& c, const types::SecretText& token) {
    return typed_call<types::TokenCheck>(c, "rulvo_key_verify", params(token));
}
Reply<types::ApiKey> TunnelApiClient::key_add(const C& c, const types::AddKey& request) {
    return typed_call<types::ApiKey>(c, "rulvo_key_add", params(request));
}
// Same request type as key_add, under another method name.
Reply<types::ApiKey> TunnelApiClient::key_replace(const C& c, const types::AddKey& request) {
    return typed_call<types::ApiKey>(c, "rulvo_key_replace", params(request));
}
Reply<types::ApiKey> TunnelApiClient::key_rename(const C& c, const types::RenameKey& request) {
    return typed_call<types::ApiKey>(c, "rulvo_key_rename", params(request));
}
Reply<void> TunnelApiClient::key_remove(const C& c, const std::string& name) {
    return typed_call<void>(c, "rulvo_key_remove", params(name));
}
Reply<std::vector<types::DomainGroup>> TunnelApiClient::domains(const C& c) {
    return typed_call<std::vector<types::DomainGroup>>(c, "rulvo_domains", {});
}

Reply<types::LocalCa> TunnelApiClient::local_ca(const C& c) {
    return typed_call<types::LocalCa>(c, "rulvo_local_ca", {});
}
Reply<types::LocalCa> TunnelApiClient::local_ca_trust(const C& c) {
    return typed_call<types::LocalCa>(c, "rulvo_local_ca_trust", {});
}
Reply<types::LocalCa> TunnelApiClient::local_ca_remove(const C& c) {
    return typed_call<types::LocalCa>(c, "rulvo_local_ca_remove", {});
}

Reply<std::vector<types::AgentSkill>> TunnelApiClient::skills(const C& c) {
    return typed_call<std::vector<types::AgentSkill>>(c, "rulvo_skills", {});
}
// The answer is a JSON string, read into a std::string.
Reply<std::string> TunnelApiClient::skill_text(const C& c) {
    return typed_call<std::string>(c, "rulvo_skill_text", {});
}
// The target is written through the SkillTarget enumeration's codec.
Reply<types::AgentSkill> TunnelApiClient::skill_install(const C& c, types::SkillTarget target) {
    return typed_call<types::AgentSkill>(c, "rulvo_skill_install", params(target));
}
Reply<types::AgentSkill> TunnelApiClient::skill_remove(const C& c, types::SkillTarget target) {
    return typed_call<types::AgentSkill>(c, "rulvo_skill_remove", params(target));
}

// The query sent in the subscribe request is the same type that logs takes.
Subscribed<types::LogLine> TunnelApiClient::subscribe_logs(const C& c, const types::LogQuery& query) {
    return typed_subscribe<types::LogLine>(c, "rulvo_subscribe_logs", params(query), "rulvo_unsubscribe_logs");
}
// No parameters; the unsubscribe name pairs with the subscribe name.
Subscribed<types::Event> TunnelApiClient::subscribe_events(const C& c) {
    return typed_subscribe<types::Event>(c, "rulvo_subscribe_events", {}, "rulvo_unsubscribe_events");
}

}  // namespace rulvo_rpc::api
