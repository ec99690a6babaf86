/*
 * Answers three parameterless status methods from the daemon's in-memory state. status builds a
 * DaemonStatus snapshot from fixed protocol and version values, the process id, the start time,
 * the socket path, cloudflared information, per-status site counts and the connected clients.
 * doctor turns the same state into an ordered list of checks. Each check has a level, a sentence
 * and, for problems, a command or hint that addresses it. add_status_methods registers the
 * methods, and each one refuses any parameters before it builds its answer.
 */
#include "daemon_impl.hpp"
#include "params.hpp"
#include "system_info.hpp"

#include "rulvo_rpc/types/doctor.hpp"

#include <unistd.h>

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;

constexpr std::uint32_t protocol_version = 1;
constexpr std::string_view daemon_version = "0.3.0-standin";

// Splits the time point into whole seconds and a nanosecond remainder. floor rounds toward
// negative infinity, so for a time 1.5 s before the epoch, seconds is -2 and nanos is 500000000.
// This keeps nanos within 0 to 999999999, as the unsigned field needs.
types::Timestamp as_timestamp(std::chrono::system_clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {.seconds = seconds.count(),
            .nanos = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

types::DaemonStatus status(const Daemon::Impl& daemon) {
    types::DaemonStatus out;
    out.protocol_version = protocol_version;
    out.version = std::string(daemon_version);
    out.pid = static_cast<std::uint32_t>(::getpid());
    out.started_at = as_timestamp(daemon.started_at);
    out.socket = daemon.config.socket_path.string();
    out.cloudflared = cloudflared_info(daemon);
    out.online = true;
    // Starting sites are counted in none of the three totals. Failed, AppNotRunning and
    // RateLimited all add to sites_failed. The totals can therefore sum to less than the number of
    // sites.
    for (const auto& site : daemon.state.sites) {
        switch (site.status) {
        case types::SiteStatus::Running: ++out.sites_running; break;
        case types::SiteStatus::Stopped: ++out.sites_stopped; break;
        case types::SiteStatus::Failed:
        case types::SiteStatus::AppNotRunning:
        case types::SiteStatus::RateLimited: ++out.sites_failed; break;
        case types::SiteStatus::Starting: break;
        }
    }
    // Copies each connected client's record; the connection ids themselves are not reported.
    for (const auto& [connection, client] : daemon.clients) out.clients.push_back(client);
    return out;
}

types::DoctorReport doctor(const Daemon::Impl& daemon) {
    using types::CheckStatus;
    types::DoctorReport report;
    report.checks.push_back(
        {CheckStatus::Ok, fmt::format("Daemon listening on {}", daemon.config.socket_path.string()), {}});
    const auto cloudflared = cloudflared_info(daemon);
    // path is dereferenced only when source is not Missing, so every other source must come with a
    // path from cloudflared_info.
    if (cloudflared.source == types::CloudflaredSource::Missing)
        report.checks.push_back({CheckStatus::Error, "cloudflared is not installed", "rulvo cloudflared install"});
    else
        report.checks.push_back({CheckStatus::Ok, fmt::format("cloudflared at {}", cloudflared.path->string()), {}});
    // The CA counts as trusted only when it was both created and trusted; if either flag is
    // missing, the same single warning is added.
    if (!daemon.state.ca_created || !daemon.state.ca_trusted)
        report.checks.push_back({CheckStatus::Warn, "This computer does not trust the local certificate authority",
                                 "rulvo local-ca trust"});
    else
        report.checks.push_back({CheckStatus::Ok, "Local certificate authority trusted", {}});
    if (daemon.state.keys.empty())
        report.checks.push_back({CheckStatus::Warn, "No API key saved; custom domains need one", "rulvo keys add"});
    // Adds one warning per key whose check lists missing permissions; a key with nothing missing
    // adds no line.
    for (const auto& key : daemon.state.keys)
        if (!key.check.missing.empty())
            report.checks.push_back({CheckStatus::Warn, fmt::format("The key {} lacks permissions", key.name),
                                     "Replace its token with one that has every permission"});
    for (const auto& site : daemon.state.sites)
        if (site.status == types::SiteStatus::AppNotRunning)
            report.checks.push_back({CheckStatus::Warn, fmt::format("Nothing answers on the target of {}", site.id),
                                     fmt::format("Start the app on {}", site.target)});
    return report;
}

}  // namespace

void add_status_methods(Daemon::Impl& daemon) {
    // On a wrong parameter count, each handler replies with the invalid-params failure and returns
    // without building the record.
    daemon.add("rulvo_status", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(status(daemon)));
    });
    daemon.add("rulvo_doctor", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(doctor(daemon)));
    });
    daemon.add("rulvo_ports_listening", [](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(listening_ports()));
    });
}

}  // namespace rulvo_standin
