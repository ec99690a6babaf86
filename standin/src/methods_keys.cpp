/*
 * Registers the daemon's API-key methods: listing, verifying, adding, replacing, renaming and
 * removing saved keys, plus grouping the keys' accounts by domain. Each handler that changes keys
 * validates its parameters, copies the state as `before`, changes daemon.state, and only after
 * keep has saved it emits events and announces the change. When the save fails, keep restores
 * `before` and its failure is the reply. check_token runs the token's own verification and then
 * puts in the accounts a test scripted for that token text.
 */
#include "daemon_impl.hpp"
#include "limits.hpp"
#include "params.hpp"
#include "tokens.hpp"

#include "rulvo_rpc/types/cloudflare.hpp"
#include "rulvo_rpc/types/keys.hpp"

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

// The listed form of a saved key: health is derived from its last check, and the token hint is not
// copied.
types::ApiKey listed(const SavedKey& key) {
    return {.name = key.name,
            .added_at = key.added_at,
            .accounts = key.check.accounts,
            .health = health_of(key.check),
            .missing = key.check.missing};
}

TunnelError key_exists(std::string_view name) {
    return TunnelError::make(ErrorCode::AlreadyExists, fmt::format("A key named {} already exists", name));
}

// Shared by add and replace: exactly one "request" parameter, holding an AddKey whose name is not
// empty and has at most max_key_name characters.
std::expected<types::AddKey, rpc::Failure> read_add_key(const Call& call) {
    if (auto count = expect_params(call.params, {"request"}); !count) return std::unexpected(count.error());
    auto request = record_param<types::AddKey>(call.params, 0, "request");
    if (!request) return std::unexpected(request.error());
    if (request->name.empty())
        return std::unexpected(rpc::Failure{TunnelError::make(ErrorCode::Usage, "A key needs a name")});
    if (auto fits = within(request->name, max_key_name, "A key name"); !fits)
        return std::unexpected(rpc::Failure{fits.error()});
    return request;
}

// Every domain group is an account with its zones, through the first key that opens it.
std::vector<types::DomainGroup> domain_groups(const Daemon::Impl& daemon) {
    std::vector<types::DomainGroup> groups;
    for (const auto& key : daemon.state.keys) {
        for (const auto& account : key.check.accounts) {
            // An account opened by several keys appears once, under the first key in state order;
            // zones that later keys see for it are not merged.
            if (std::ranges::any_of(groups, [&](const auto& g) { return g.account.id == account.id; })) continue;
            types::DomainGroup group{.account = {.id = account.id, .name = account.name}, .key = key.name, .zones = {}};
            // A key's check holds zones of all its accounts, so only those whose account_id
            // matches go into this group.
            for (const auto& zone : key.check.zones)
                if (zone.account_id == account.id) group.zones.push_back(zone);
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

}  // namespace

std::expected<types::TokenCheck, TunnelError> check_token(const Daemon::Impl& daemon, std::string_view token) {
    auto check = verify_token(token);
    const auto scripted = daemon.token_accounts.find(token);
    // A failed verification is returned as it is. A token with no scripted accounts, or an empty
    // list, keeps its verified result.
    if (!check || scripted == daemon.token_accounts.end() || scripted->second.empty()) return check;
    // The permissions still follow the token's text; the accounts and zones are the test's.
    check->account_id = scripted->second.front().id;
    check->account_name = scripted->second.front().name;
    check->zones.clear();
    check->accounts.clear();
    for (const auto& account : scripted->second) {
        for (const auto& zone : account.zones)
            check->zones.push_back(
                {.id = fmt::format("zone-{}", zone), .name = zone, .account = account.name, .account_id = account.id});
        check->accounts.push_back({.id = account.id,
                                   .name = account.name,
                                   .zone_count = static_cast<std::uint32_t>(account.zones.size()),
                                   .tunnel_count = account.tunnel_count,
                                   .missing = check->missing});
    }
    return check;
}

void add_key_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_keys", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        std::vector<types::ApiKey> keys;
        for (const auto& key : daemon.state.keys) keys.push_back(listed(key));
        reply(answer_record(keys));
    });

    daemon.add("rulvo_key_verify", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"token"}); !count) return reply(std::unexpected(count.error()));
        auto token = text_param(call.params, 0, "token");
        if (!token) return reply(std::unexpected(token.error()));
        // Verifying changes nothing: no save, no event.
        auto check = check_token(daemon, *token);
        if (!check) return reply(std::unexpected(rpc::Failure{check.error()}));
        reply(answer_record(*check));
    });

    daemon.add("rulvo_key_add", [&daemon](const Call& call, Reply reply) {
        auto request = read_add_key(call);
        if (!request) return reply(std::unexpected(request.error()));
        // A taken name is refused before the token is checked, so it fails even with a bad token.
        if (daemon.find_key(request->name)) return reply(std::unexpected(rpc::Failure{key_exists(request->name)}));
        auto check = check_token(daemon, request->token.reveal());
        if (!check) return reply(std::unexpected(rpc::Failure{check.error()}));
        // The copy lets keep put the state back if the save fails.
        State before = daemon.state;
        daemon.state.keys.push_back({.name = request->name,
                                     .added_at = now(),
                                     .token_hint = token_hint(request->token.reveal()),
                                     .check = std::move(*check)});
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        daemon.emit(types::event::KeysChanged{});
        daemon.announce(call, fmt::format("Added the key {}", request->name));
        // The new key is the last entry, appended above and kept by the save.
        reply(answer_record(listed(daemon.state.keys.back())));
    });

    daemon.add("rulvo_key_replace", [&daemon](const Call& call, Reply reply) {
        auto request = read_add_key(call);
        if (!request) return reply(std::unexpected(request.error()));
        auto it = std::ranges::find(daemon.state.keys, request->name, &SavedKey::name);
        // Replace needs an existing key; it keeps the name and added_at and changes only the hint
        // and the check.
        if (it == daemon.state.keys.end()) return reply(std::unexpected(rpc::Failure{not_found("key", request->name)}));
        auto check = check_token(daemon, request->token.reveal());
        if (!check) return reply(std::unexpected(rpc::Failure{check.error()}));
        State before = daemon.state;
        it->token_hint = token_hint(request->token.reveal());
        it->check = std::move(*check);
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        daemon.emit(types::event::KeysChanged{});
        daemon.announce(call, fmt::format("Replaced the token of the key {}", request->name));
        reply(answer_record(listed(*it)));
    });

    daemon.add("rulvo_key_rename", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"request"}); !count) return reply(std::unexpected(count.error()));
        auto request = record_param<types::RenameKey>(call.params, 0, "request");
        if (!request) return reply(std::unexpected(request.error()));
        auto it = std::ranges::find(daemon.state.keys, request->from, &SavedKey::name);
        if (it == daemon.state.keys.end()) return reply(std::unexpected(rpc::Failure{not_found("key", request->from)}));
        if (request->to.empty())
            return reply(std::unexpected(rpc::Failure{TunnelError::make(ErrorCode::Usage, "A key needs a name")}));
        if (auto fits = within(request->to, max_key_name, "A key name"); !fits)
            return reply(std::unexpected(rpc::Failure{fits.error()}));
        // Renaming a key to its own name passes this check and still saves, emits and announces.
        if (request->to != request->from && daemon.find_key(request->to))
            return reply(std::unexpected(rpc::Failure{key_exists(request->to)}));
        State before = daemon.state;
        it->name = request->to;
        // Domain sites name their key; they follow the rename.
        std::vector<const types::Site*> moved;
        for (auto& site : daemon.state.sites) {
            if (site.key != request->from) continue;
            site.key = request->to;
            moved.push_back(&site);
        }
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        // Events go out only after the save: one SiteChanged for each site whose key moved, then
        // KeysChanged.
        for (const auto* site : moved) daemon.emit(types::event::SiteChanged{*site});
        daemon.emit(types::event::KeysChanged{});
        daemon.announce(call, fmt::format("Renamed the key {} to {}", request->from, request->to));
        reply(answer_record(listed(*it)));
    });

    daemon.add("rulvo_key_remove", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"name"}); !count) return reply(std::unexpected(count.error()));
        auto name = text_param(call.params, 0, "name");
        if (!name) return reply(std::unexpected(name.error()));
        if (!daemon.find_key(*name)) return reply(std::unexpected(rpc::Failure{not_found("key", *name)}));
        // Finds the first site whose key equals this name; sites without a key hold nullopt and
        // never match.
        auto user = std::ranges::find(daemon.state.sites, std::optional<std::string>(*name), &types::Site::key);
        if (user != daemon.state.sites.end()) {
            // The Conflict error names only the first such site; its hint says which site to
            // remove first.
            auto error =
                TunnelError::make(ErrorCode::Conflict, fmt::format("The site {} uses the key {}", user->id, *name));
            error.hint = fmt::format("Remove {} first", user->id);
            error.account = *name;
            return reply(std::unexpected(rpc::Failure{error}));
        }
        State before = daemon.state;
        // erase_if drops every key with this name; add and rename refuse duplicates, so that is
        // one key.
        std::erase_if(daemon.state.keys, [&](const SavedKey& key) { return key.name == *name; });
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        daemon.emit(types::event::KeysChanged{});
        daemon.announce(call, fmt::format("Removed the key {}", *name));
        // The removal answers with JSON null as its result.
        reply("null");
    });

    daemon.add("rulvo_domains", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        // The answer follows domain_groups: accounts in the order the keys first open them.
        reply(answer_record(domain_groups(daemon)));
    });
}

}  // namespace rulvo_standin
