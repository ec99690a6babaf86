/*
 * Fills a JSON type registry with a description of each RPC type listed below, from the error code
 * and tunnel error through clients, accounts, sites, logs, cloudflared, settings, keys and skills
 * to the doctor report. Each json::describe call adds one C++ type's description to the registry
 * it is handed, so all of them gather in the one object the caller passes in. The function keeps
 * no state of its own; what is registered depends only on the calls made here and on
 * json::describe.
 */
#include "rulvo_rpc/types/registry.hpp"

#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/describe.hpp"
#include "rulvo_rpc/types.hpp"

namespace rulvo_rpc::types {

// Takes the registry by reference and only adds to it. A type used by the RPC layer but missing
// from this list is still described whenever a listed type refers to it, yet listing each type
// keeps it present even if that reference goes away.
void describe_all(json::TypeRegistry& registry) {
    // Each call also registers the named types the described one refers to; the list names all of them anyway, so that
    // none depends on another to be registered.
    json::describe<error::ErrorCode>(registry);
    json::describe<error::TunnelError>(registry);
    json::describe<ClientKind>(registry);
    json::describe<ClientInfo>(registry);
    json::describe<Permission>(registry);
    json::describe<CloudflareAccount>(registry);
    json::describe<CloudflareAccountRef>(registry);
    json::describe<Zone>(registry);
    json::describe<DomainGroup>(registry);
    json::describe<SiteKind>(registry);
    json::describe<SiteStatus>(registry);
    json::describe<TunnelProblem>(registry);
    json::describe<Site>(registry);
    json::describe<CreateSite>(registry);
    json::describe<UpdateSite>(registry);
    json::describe<TargetCheck>(registry);
    json::describe<ListeningPort>(registry);
    json::describe<LogLevel>(registry);
    json::describe<LogLine>(registry);
    json::describe<LogQuery>(registry);
    json::describe<CloudflaredSource>(registry);
    json::describe<CloudflaredInfo>(registry);
    json::describe<DownloadProgress>(registry);
    json::describe<DaemonStatus>(registry);
    json::describe<Settings>(registry);
    json::describe<SignupRequest>(registry);
    json::describe<LocalCa>(registry);
    json::describe<Event>(registry);
    json::describe<AccountHealth>(registry);
    json::describe<ApiKey>(registry);
    json::describe<AddKey>(registry);
    json::describe<RenameKey>(registry);
    json::describe<TokenCheck>(registry);
    json::describe<SkillTarget>(registry);
    json::describe<SkillState>(registry);
    json::describe<AgentSkill>(registry);
    json::describe<CheckStatus>(registry);
    json::describe<DoctorCheck>(registry);
    json::describe<DoctorReport>(registry);
}

}  // namespace rulvo_rpc::types
