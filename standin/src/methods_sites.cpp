/*
 * Implements the site methods: creating, reading, updating, starting, stopping and removing the
 * sites held in daemon state, plus testing a target. A start marks the site Starting, bumps its
 * generation counter and schedules a first probe. Probe results return through apply_probe, which
 * discards any whose generation no longer matches, so stops, restarts and removals cancel pending
 * work. Each mutating method snapshots the state, changes it and calls keep, and only after keep
 * succeeds does it log, emit events and announce. schedule_recheck reprobes live sites each time
 * its timer fires.
 */
#include "daemon_impl.hpp"
#include "params.hpp"
#include "target.hpp"

#include "rulvo_rpc/types/site_requests.hpp"

#include <algorithm>
#include <array>
#include <random>

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

constexpr std::string_view quick_domain = "trycloudflare.com";

// Four words are drawn independently from twelve, giving 12^4 = 20,736 possible addresses. A word
// may repeat within one address. The generator is seeded once, on the first call.
std::string quick_address() {
    static constexpr std::array<std::string_view, 12> words{"amber", "brisk",  "cedar",  "delta",   "ember",   "fable",
                                                            "grove", "harbor", "indigo", "juniper", "kestrel", "lumen"};
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    return fmt::format("{}-{}-{}-{}.{}", words[pick(random)], words[pick(random)], words[pick(random)],
                       words[pick(random)], quick_domain);
}

// Wraps a message as a Usage error, which is the code used for bad targets and names the caller
// supplied.
TunnelError usage(std::string message) { return TunnelError::make(ErrorCode::Usage, std::move(message)); }

// Local sites never need cloudflared. Every other kind fails with CloudflaredMissing, plus a hint
// naming the install command, if cloudflared_info finds none.
std::expected<void, TunnelError> needs_cloudflared(const Daemon::Impl& daemon, const types::Site& site) {
    if (site.kind == types::SiteKind::Local) return {};
    if (cloudflared_info(daemon).source != types::CloudflaredSource::Missing) return {};
    auto error = TunnelError::make(ErrorCode::CloudflaredMissing, "cloudflared is not installed");
    error.hint = "rulvo cloudflared install";
    return std::unexpected(error);
}

void apply_probe(Daemon::Impl& daemon, const std::string& id, std::uint64_t generation,
                 std::optional<std::string> failure, bool count_request) {
    auto* site = daemon.find_site(id);
    // A probe that comes back after the site stopped, restarted or went away has nothing to say.
    if (!site || daemon.site_generation[id] != generation || !is_active(*site)) return;
    // The prior status is kept so that an outcome matching it can stay quiet.
    const auto before = site->status;
    if (!failure) {
        site->status = types::SiteStatus::Running;
        site->problem.reset();
        // Only recheck probes pass true, so the first probe after a start never counts as a
        // request.
        if (count_request) ++site->requests;
    } else {
        site->status = types::SiteStatus::AppNotRunning;
        site->problem =
            types::TunnelProblem{.code = ErrorCode::OriginUnreachable,
                                 .message = fmt::format("Nothing answers on {}: {}", site->target, *failure),
                                 .retry_at = std::nullopt};
    }
    // A probe that leaves the status unchanged, such as Running after Running, logs and emits
    // nothing. Only transitions are reported.
    if (site->status == before && !(before == types::SiteStatus::Starting)) return;
    if (failure)
        daemon.log(types::LogLevel::Warn, site->id, site->problem->message);
    else
        daemon.log(types::LogLevel::Info, site->id,
                   fmt::format("serving {} at {}", site->target, site->urls.empty() ? site->id : site->urls.front()));
    daemon.emit(types::event::SiteChanged{*site});
}

void probe_site(Daemon::Impl& daemon, const types::Site& site, bool count_request) {
    auto target = parse_target(site.target);
    // The generation is read now and carried through the callback, so a result that lands after a
    // stop or restart is dropped.
    const auto generation = daemon.site_generation[site.id];
    // An unparsable target is reported as a failed probe at once, without contacting anything.
    if (!target) {
        apply_probe(daemon, site.id, generation, target.error(), count_request);
        return;
    }
    daemon.transport.probe(*target,
                           [&daemon, id = site.id, generation, count_request](std::optional<std::string> failure) {
                               apply_probe(daemon, id, generation, std::move(failure), count_request);
                           });
}

// The zone a domain site's hostname lies in, with the key that reaches it: the longest zone wins.
struct ZoneMatch {
    // Both pointers point into daemon.state.keys. They stay null when no zone contains the host.
    const SavedKey* key = nullptr;
    const types::Zone* zone = nullptr;
};

ZoneMatch find_zone(const Daemon::Impl& daemon, std::string_view host) {
    ZoneMatch best;
    for (const auto& key : daemon.state.keys)
        for (const auto& zone : key.check.zones) {
            // A host is inside a zone if it equals the zone name or ends with '.' plus the name.
            // For example, "a.example.com" is inside "example.com", but "badexample.com" is not.
            const bool inside = host == zone.name || (host.size() > zone.name.size() && host.ends_with(zone.name) &&
                                                      host[host.size() - zone.name.size() - 1] == '.');
            // The longest name wins. With zones "example.com" and "dev.example.com", the host
            // "x.dev.example.com" picks the second. On equal lengths, the first key found is kept.
            if (inside && (!best.zone || zone.name.size() > best.zone->name.size())) best = {&key, &zone};
        }
    return best;
}

std::expected<types::Site, TunnelError> new_site(Daemon::Impl& daemon, const types::CreateSite& request,
                                                 const types::ClientInfo& by) {
    auto target = parse_target(request.target);
    if (!target) return std::unexpected(usage(target.error()));
    types::Site site;
    site.kind = request.kind;
    // The stored target is the normalised URL from parse_target, not the caller's text.
    site.target = target->url();
    site.enabled = true;
    site.auto_start = request.auto_start;
    site.started_by = by;
    // The site starts as Stopped. rulvo_site_create marks it started only after all checks pass.
    site.status = types::SiteStatus::Stopped;

    switch (request.kind) {
    case types::SiteKind::Local: {
        auto name = parse_local_name(request.name.value_or(""));
        if (!name) return std::unexpected(usage(name.error()));
        site.id = *name + ".local";
        site.address = site.id;
        site.urls = {"https://" + site.id, "http://" + site.id};
        break;
    }
    // The counter is read plus one but not bumped here. rulvo_site_create increments last_quick
    // only once the site has passed every check.
    case types::SiteKind::Quick: site.id = fmt::format("quick-{}", daemon.state.last_quick + 1); break;
    case types::SiteKind::Domain: {
        auto host = parse_hostname(request.name.value_or(""));
        if (!host) return std::unexpected(usage(host.error()));
        auto match = find_zone(daemon, *host);
        if (!match.zone) {
            auto error = TunnelError::make(ErrorCode::NoAccount, fmt::format("No saved API key reaches {}", *host));
            error.hint = "rulvo keys add";
            return std::unexpected(error);
        }
        // A key whose check lists missing permissions is refused, even though it reaches the zone.
        if (!match.key->check.missing.empty()) {
            auto error =
                TunnelError::make(ErrorCode::MissingPermission,
                                  fmt::format("The key {} may not create tunnels and DNS records", match.key->name));
            error.hint = "Replace the key with a token that has Cloudflare Tunnel Edit and DNS Edit";
            error.account = match.key->name;
            return std::unexpected(error);
        }
        site.id = *host;
        site.address = *host;
        site.urls = {"https://" + *host};
        site.account = types::CloudflareAccountRef{.id = match.zone->account_id, .name = match.zone->account};
        site.key = match.key->name;
        break;
    }
    }
    // The duplicate check runs on the built id. A local name "app" therefore collides with an
    // existing "app.local".
    if (daemon.find_site(site.id)) {
        auto error =
            TunnelError::make(ErrorCode::AlreadyExists, fmt::format("A site named {} already exists", site.id));
        return std::unexpected(error);
    }
    // The cloudflared check comes last, so name, zone and duplicate errors are reported before a
    // missing binary.
    if (auto ready = needs_cloudflared(daemon, site); !ready) return std::unexpected(ready.error());
    return site;
}

// Every site method takes the site id first; the handler gets the site or answers `not_found` itself.
template <class Body>
Handler with_site(Daemon::Impl& daemon, std::initializer_list<std::string_view> names, Body body) {
    // This counts parameters itself rather than calling expect_params. The first parameter is
    // always the id. body runs only for an existing site, and receives a reference into the
    // state's sites.
    return [&daemon, names = std::vector<std::string_view>(names), body](const Call& call, Reply reply) {
        if (call.params.size() != names.size())
            return reply(std::unexpected(rpc::invalid_params(fmt::format(
                "expected {} parameter{}, got {}", names.size(), names.size() == 1 ? "" : "s", call.params.size()))));
        auto id = text_param(call.params, 0, "id");
        if (!id) return reply(std::unexpected(id.error()));
        auto* site = daemon.find_site(*id);
        if (!site) return reply(std::unexpected(rpc::Failure{not_found("site", *id)}));
        body(call, *site, std::move(reply));
    };
}

}  // namespace

// AppNotRunning counts as active, so start, stop and update treat a site whose target fails to
// answer as running.
bool is_active(const types::Site& site) {
    return site.status == types::SiteStatus::Starting || site.status == types::SiteStatus::Running ||
           site.status == types::SiteStatus::AppNotRunning;
}

void mark_started(types::Site& site, const types::ClientInfo& by) {
    site.enabled = true;
    site.status = types::SiteStatus::Starting;
    site.started_at = now();
    site.started_by = by;
    site.problem.reset();
    // The request counter restarts with each run.
    site.requests = 0;
    // Each start of a quick site draws a fresh random address and replaces the old one.
    if (site.kind == types::SiteKind::Quick) {
        site.address = quick_address();
        site.urls = {"https://" + *site.address};
    }
}

void announce_start(Daemon::Impl& daemon, const types::Site& site) {
    // Bumping the generation makes any probe still pending from an earlier start stale.
    ++daemon.site_generation[site.id];
    daemon.log(types::LogLevel::Info, site.id, fmt::format("starting, target {}", site.target));
    daemon.emit(types::event::SiteChanged{site});
    // The first probe belongs to this start only: a stop, or a start after it, makes this one stale.
    daemon.transport.after(daemon.config.options.delay,
                           [&daemon, id = site.id, generation = daemon.site_generation[site.id]] {
                               auto* current = daemon.find_site(id);
                               if (current && daemon.site_generation[id] == generation)
                                   probe_site(daemon, *current, false);
                           });
}

void start_site(Daemon::Impl& daemon, types::Site& site, const types::ClientInfo& by) {
    mark_started(site, by);
    announce_start(daemon, site);
}

void reset_site(types::Site& site) {
    // Sites of every kind keep their target and id. Only quick sites lose their address.
    site.enabled = false;
    site.status = types::SiteStatus::Stopped;
    site.started_at.reset();
    site.problem.reset();
    site.requests = 0;
    if (site.kind == types::SiteKind::Quick) {
        // A quick address lives only as long as its tunnel.
        site.address.reset();
        site.urls.clear();
    }
}

void announce_stop(Daemon::Impl& daemon, const types::Site& site, bool was_active) {
    // After this bump, a late probe from the old run cannot move the stopped site back to Running.
    ++daemon.site_generation[site.id];
    if (was_active) daemon.log(types::LogLevel::Info, site.id, "stopped");
    daemon.emit(types::event::SiteChanged{site});
}

void schedule_recheck(Daemon::Impl& daemon) {
    // The interval is four times the delay, with a floor of 50 ms. A 10 ms delay gives 50 ms, and
    // a 100 ms delay gives 400 ms.
    const auto interval = std::max(daemon.config.options.delay * 4, std::chrono::milliseconds(50));
    daemon.transport.after(interval, [&daemon] {
        // Only Running and AppNotRunning sites are reprobed here. A Starting site waits for its
        // own first probe.
        for (const auto& site : daemon.state.sites)
            if (site.status == types::SiteStatus::Running || site.status == types::SiteStatus::AppNotRunning)
                probe_site(daemon, site, true);
        // Each firing schedules the next one, so a single call keeps the recheck loop going.
        schedule_recheck(daemon);
    });
}

void add_site_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_sites", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(daemon.state.sites));
    });

    daemon.add("rulvo_site", with_site(daemon, {"id"}, [](const Call&, types::Site& site, Reply reply) {
                   reply(answer_record(site));
               }));

    daemon.add("rulvo_site_create", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"request"}); !count) return reply(std::unexpected(count.error()));
        auto request = record_param<types::CreateSite>(call.params, 0, "request");
        if (!request) return reply(std::unexpected(request.error()));
        auto site = new_site(daemon, *request, call.client);
        if (!site) return reply(std::unexpected(rpc::Failure{site.error()}));
        // The snapshot is taken before the counter bump and the push, so keep receives the state
        // without the new site.
        State before = daemon.state;
        if (site->kind == types::SiteKind::Quick) ++daemon.state.last_quick;
        daemon.state.sites.push_back(std::move(*site));
        auto& created = daemon.state.sites.back();
        // The site is marked started before keep, so the saved state already records it as
        // Starting. announce_start follows only if keep succeeds.
        mark_started(created, call.client);
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        announce_start(daemon, created);
        daemon.announce(call, fmt::format("Created {}", created.id));
        reply(answer_record(created));
    });

    daemon.add("rulvo_site_update",
               with_site(daemon, {"id", "update"}, [&daemon](const Call& call, types::Site& site, Reply reply) {
                   auto update = record_param<types::UpdateSite>(call.params, 1, "update");
                   if (!update) return reply(std::unexpected(update.error()));
                   std::optional<Target> target;
                   if (update->target) {
                       auto parsed = parse_target(*update->target);
                       if (!parsed) return reply(std::unexpected(rpc::Failure{usage(parsed.error())}));
                       target = std::move(*parsed);
                   }
                   State before = daemon.state;
                   // A retarget counts only when the normalised URL differs. The same target
                   // spelled another way changes nothing.
                   const bool retarget = target && target->url() != site.target;
                   if (target) site.target = target->url();
                   if (update->auto_start) site.auto_start = *update->auto_start;
                   // A running site follows its new target at once.
                   const bool restart = retarget && is_active(site);
                   if (restart) mark_started(site, call.client);
                   if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
                   // A restart emits SiteChanged through announce_start. Otherwise the event is
                   // emitted here.
                   if (restart)
                       announce_start(daemon, site);
                   else
                       daemon.emit(types::event::SiteChanged{site});
                   daemon.announce(call, fmt::format("Updated {}", site.id));
                   reply(answer_record(site));
               }));

    daemon.add("rulvo_site_start",
               with_site(daemon, {"id"}, [&daemon](const Call& call, types::Site& site, Reply reply) {
                   // Starting a site that is already active changes nothing and still replies with
                   // the site.
                   if (!is_active(site)) {
                       if (auto ready = needs_cloudflared(daemon, site); !ready)
                           return reply(std::unexpected(rpc::Failure{ready.error()}));
                       State before = daemon.state;
                       mark_started(site, call.client);
                       if (auto kept = daemon.keep(std::move(before)); !kept)
                           return reply(std::unexpected(kept.error()));
                       announce_start(daemon, site);
                       daemon.announce(call, fmt::format("Started {}", site.id));
                   }
                   reply(answer_record(site));
               }));

    daemon.add("rulvo_site_stop",
               with_site(daemon, {"id"}, [&daemon](const Call& call, types::Site& site, Reply reply) {
                   // A stopped site that is still enabled is reset as well, which clears enabled.
                   // A site that is neither active nor enabled is left alone.
                   if (is_active(site) || site.enabled) {
                       State before = daemon.state;
                       // This must be read before reset_site, which always leaves the site
                       // inactive. It decides whether "stopped" is logged.
                       const bool was_active = is_active(site);
                       reset_site(site);
                       if (auto kept = daemon.keep(std::move(before)); !kept)
                           return reply(std::unexpected(kept.error()));
                       announce_stop(daemon, site, was_active);
                       daemon.announce(call, fmt::format("Stopped {}", site.id));
                   }
                   reply(answer_record(site));
               }));

    daemon.add("rulvo_site_remove",
               with_site(daemon, {"id"}, [&daemon](const Call& call, types::Site& site, Reply reply) {
                   // The id is copied first because erase_if destroys the site that `site` refers
                   // to.
                   const std::string id = site.id;
                   State before = daemon.state;
                   std::erase_if(daemon.state.sites, [&](const types::Site& s) { return s.id == id; });
                   if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
                   // The bump after removal means any probe in flight for this id finds nothing to
                   // update.
                   ++daemon.site_generation[id];
                   daemon.log(types::LogLevel::Info, id, "removed");
                   daemon.emit(types::event::SiteRemoved{.id = id});
                   daemon.announce(call, fmt::format("Removed {}", id));
                   reply("null");
               }));

    daemon.add("rulvo_test_target", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"target"}); !count) return reply(std::unexpected(count.error()));
        auto text = text_param(call.params, 0, "target");
        if (!text) return reply(std::unexpected(text.error()));
        auto target = parse_target(*text);
        if (!target) return reply(std::unexpected(rpc::Failure{usage(target.error())}));
        // Only the target the caller named is ever contacted.
        daemon.transport.probe(
            *target, [url = target->url(), reply = std::move(reply)](std::optional<std::string> failure) {
                // A failed probe is still a successful reply, carrying reachable false and the
                // failure text.
                types::TargetCheck check{.reachable = !failure,
                                         .message = failure ? fmt::format("Nothing answers on {}: {}", url, *failure)
                                                            : fmt::format("Something answers on {}", url)};
                reply(answer_record(check));
            });
    });
}

}  // namespace rulvo_standin
