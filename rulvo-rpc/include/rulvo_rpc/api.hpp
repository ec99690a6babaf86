#pragma once

// The typed client of the daemon protocol: one operation per daemon method and subscription, each sending the method's
// name with its positional parameters and reading the answer with the reader of its result type. Failures are the
// JSON-RPC client's own; callers that answer the user interface turn them into a TunnelError with TunnelError::from.

#include "rulvo_rpc/client/client.hpp"
#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"
#include "rulvo_rpc/types/daemon.hpp"
#include "rulvo_rpc/types/doctor.hpp"
#include "rulvo_rpc/types/event.hpp"
#include "rulvo_rpc/types/keys.hpp"
#include "rulvo_rpc/types/local_ca.hpp"
#include "rulvo_rpc/types/logs.hpp"
#include "rulvo_rpc/types/secret_text.hpp"
#include "rulvo_rpc/types/site.hpp"
#include "rulvo_rpc/types/site_requests.hpp"
#include "rulvo_rpc/types/skills.hpp"
#include "rulvo_rpc/types/token_check.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_rpc::api {

// The answer of one daemon method, read as T; `void` for a method that answers nothing (JSON null only).
template <class T>
using Reply = boost::asio::awaitable<client::CallResult<T>>;

// A subscription whose items are read as T. Dropping it unsubscribes.
template <class T>
class Stream {
public:
    explicit Stream(client::Subscription raw) : m_raw(std::move(raw)) {}

    // The next item, or the reader's failure for that one item (the stream goes on); nothing once the subscription or
    // the connection has ended.
    [[nodiscard]] boost::asio::awaitable<std::optional<client::CallResult<T>>> next();

    // The subscription id as the daemon sent it.
    [[nodiscard]] const std::string& id() const noexcept { return m_raw.id(); }

private:
    client::Subscription m_raw;
};

template <class T>
using Subscribed = boost::asio::awaitable<client::CallResult<Stream<T>>>;

// Each operation is named after its method without the prefix `rulvo_`. They are plain functions that copy what they
// need before returning, so arguments need not outlive the call. A record argument must still be a named value: GCC 12
// destroys a braced record written inside a co_await expression twice in the caller, whatever the callee takes.
class TunnelApiClient {
public:
    using Client = client::Client;

    static Reply<types::DaemonStatus> status(const Client& client);
    static Reply<void> shutdown(const Client& client);
    static Reply<types::DoctorReport> doctor(const Client& client);
    static Reply<types::Settings> settings_get(const Client& client);
    static Reply<types::Settings> settings_set(const Client& client, const types::Settings& settings);
    static Reply<std::vector<types::ListeningPort>> ports_listening(const Client& client);
    static Reply<void> signup(const Client& client, const types::SignupRequest& request);
    static Reply<types::CloudflaredInfo> cloudflared_info(const Client& client);
    static Reply<types::CloudflaredInfo> cloudflared_install(const Client& client);
    static Reply<types::CloudflaredInfo> cloudflared_use(const Client& client,
                                                         const std::optional<std::filesystem::path>& path);
    static Reply<std::vector<types::Site>> sites(const Client& client);
    static Reply<types::Site> site(const Client& client, const std::string& id);
    static Reply<types::Site> site_create(const Client& client, const types::CreateSite& request);
    static Reply<types::Site> site_update(const Client& client, const std::string& id, const types::UpdateSite& update);
    static Reply<types::Site> site_start(const Client& client, const std::string& id);
    static Reply<types::Site> site_stop(const Client& client, const std::string& id);
    static Reply<void> site_remove(const Client& client, const std::string& id);
    static Reply<types::TargetCheck> test_target(const Client& client, const std::string& target);
    static Reply<std::vector<types::LogLine>> logs(const Client& client, const types::LogQuery& query);
    static Reply<std::vector<types::ApiKey>> keys(const Client& client);
    static Reply<types::TokenCheck> key_verify(const Client& client, const types::SecretText& token);
    static Reply<types::ApiKey> key_add(const Client& client, const types::AddKey& request);
    static Reply<types::ApiKey> key_replace(const Client& client, const types::AddKey& request);
    static Reply<types::ApiKey> key_rename(const Client& client, const types::RenameKey& request);
    static Reply<void> key_remove(const Client& client, const std::string& name);
    static Reply<std::vector<types::DomainGroup>> domains(const Client& client);
    static Reply<types::LocalCa> local_ca(const Client& client);
    static Reply<types::LocalCa> local_ca_trust(const Client& client);
    static Reply<types::LocalCa> local_ca_remove(const Client& client);
    static Reply<std::vector<types::AgentSkill>> skills(const Client& client);
    static Reply<std::string> skill_text(const Client& client);
    static Reply<types::AgentSkill> skill_install(const Client& client, types::SkillTarget target);
    static Reply<types::AgentSkill> skill_remove(const Client& client, types::SkillTarget target);

    // Ended by `rulvo_unsubscribe_logs` when the stream is dropped.
    static Subscribed<types::LogLine> subscribe_logs(const Client& client, const types::LogQuery& query);
    // Ended by `rulvo_unsubscribe_events` when the stream is dropped.
    static Subscribed<types::Event> subscribe_events(const Client& client);
};

extern template class Stream<types::LogLine>;
extern template class Stream<types::Event>;

}  // namespace rulvo_rpc::api
