// Settings, cloudflared, the local certificate authority and the sign-up.

#include "daemon_impl.hpp"
#include "folders.hpp"
#include "limits.hpp"
#include "params.hpp"
#include "system_info.hpp"

#include "rulvo_rpc/types/local_ca.hpp"

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

// This is the version reported for the managed binary. cloudflared_info attaches it only when the
// managed copy is the one chosen.
constexpr std::string_view managed_version = "2025.4.0";
// This is the total that progress events report, split evenly across the download steps.
constexpr std::uint64_t download_size = 38'000'000;
// Steps 0 through 5 each emit one progress event, so a full install emits six events, spaced by
// the configured delay.
constexpr int download_steps = 5;

std::filesystem::path managed_path(const Daemon::Impl& daemon) { return daemon.config.home / "bin" / "cloudflared"; }
std::filesystem::path ca_path(const Daemon::Impl& daemon) { return daemon.config.home / "ca" / "rulvo-ca.pem"; }

// Builds the CA report from saved state alone. The LAN address is looked up fresh on every call.
types::LocalCa local_ca(const Daemon::Impl& daemon) {
    types::LocalCa ca;
    ca.created = daemon.state.ca_created;
    // Trusted is reported only if the CA was also created, so a stale trust flag on its own reads
    // as untrusted.
    ca.trusted = daemon.state.ca_created && daemon.state.ca_trusted;
    if (ca.created) ca.cert_path = ca_path(daemon);
    ca.lan_ip = lan_address();
    return ca;
}

// Marker files stand for what the real daemon would download or generate.
bool write_marker(const std::filesystem::path& file, std::string_view text) {
    // Returns false if either the folders or the file cannot be written. The file gets mode 0644.
    return make_folders(file.parent_path()) && write_file(file, text, 0644);
}

// One instance is shared by every call to the install method. `running` stops a second call from
// starting another download, and `waiting` holds the replies that the finished download answers
// together.
struct Install {
    bool running = false;
    std::vector<Reply> waiting;
};

void download_step(Daemon::Impl& daemon, std::shared_ptr<Install> install, int step) {
    // Multiplying before dividing keeps the last step exactly at the total. For example, step 2
    // reports 38,000,000 × 2 / 5 = 15,200,000 bytes.
    const auto downloaded = download_size * static_cast<std::uint64_t>(step) / download_steps;
    daemon.emit(
        types::event::DownloadProgress{types::DownloadProgress{.downloaded = downloaded, .total = download_size}});
    // Steps before the last only reschedule themselves. The marker and the state change happen
    // once, after the final event.
    if (step < download_steps) {
        daemon.transport.after(daemon.config.options.delay,
                               [&daemon, install, step] { download_step(daemon, install, step + 1); });
        return;
    }
    // Clearing `running` and taking the queue before any reply runs means a call arriving now
    // starts a fresh install instead of joining a batch that is already being answered.
    install->running = false;
    auto waiting = std::move(install->waiting);
    // If the marker cannot be written, every waiting caller gets the same Internal error and the
    // state is left unchanged.
    if (!write_marker(managed_path(daemon), "stand-in marker for the managed cloudflared\n")) {
        auto error =
            TunnelError::make(ErrorCode::Internal, fmt::format("cannot write {}", managed_path(daemon).string()));
        daemon.log(types::LogLevel::Error, "daemon", error.message);
        for (auto& reply : waiting) reply(std::unexpected(rpc::Failure{error}));
        return;
    }
    State before = daemon.state;
    daemon.state.cloudflared_installed = true;
    // keep receives the state from before the flag was set. If it fails, every waiting caller gets
    // its error and no change event is emitted.
    if (auto kept = daemon.keep(std::move(before)); !kept) {
        for (auto& reply : waiting) reply(std::unexpected(kept.error()));
        return;
    }
    const auto info = cloudflared_info(daemon);
    daemon.log(types::LogLevel::Info, "daemon", fmt::format("cloudflared {} installed", managed_version));
    daemon.emit(types::event::CloudflaredChanged{info});
    for (auto& reply : waiting) reply(answer_record(info));
}

}  // namespace

// Precedence works as follows. An explicit settings path wins, whether or not the file exists.
// Next comes the binary found by find_on_path, if the settings prefer it or nothing managed is
// installed. Then comes the managed copy, and otherwise the source is Missing. For example, with a
// system binary, an installed managed copy and use_system_cloudflared false, the managed copy is
// chosen. system_path is filled in whatever the choice.
types::CloudflaredInfo cloudflared_info(const Daemon::Impl& daemon) {
    types::CloudflaredInfo info;
    info.source = types::CloudflaredSource::Missing;
    const auto system = find_on_path("cloudflared");
    info.system_path = system;
    const auto& settings = daemon.state.settings;
    if (settings.cloudflared_path) {
        info.source = types::CloudflaredSource::System;
        info.path = settings.cloudflared_path;
    } else if (system && (settings.use_system_cloudflared || !daemon.state.cloudflared_installed)) {
        info.source = types::CloudflaredSource::System;
        info.path = system;
    } else if (daemon.state.cloudflared_installed) {
        info.source = types::CloudflaredSource::Managed;
        info.path = managed_path(daemon);
        info.version = std::string(managed_version);
    }
    return info;
}

void add_setup_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_settings_get", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(daemon.state.settings));
    });

    daemon.add("rulvo_settings_set", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"settings"}); !count) return reply(std::unexpected(count.error()));
        auto settings = record_param<types::Settings>(call.params, 0, "settings");
        if (!settings) return reply(std::unexpected(settings.error()));
        // Only a given path is length-checked. Unlike rulvo_cloudflared_use, this method does not
        // check that the file exists.
        if (settings->cloudflared_path)
            if (auto fits = within(settings->cloudflared_path->string(), max_path, "A path"); !fits)
                return reply(std::unexpected(rpc::Failure{fits.error()}));
        // The choice is captured before the settings change, so CloudflaredChanged is emitted only
        // if the effective cloudflared actually differs afterwards.
        const auto cloudflared_before = cloudflared_info(daemon);
        State before = daemon.state;
        daemon.state.settings = *settings;
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        daemon.emit(types::event::SettingsChanged{daemon.state.settings});
        if (const auto after = cloudflared_info(daemon); after != cloudflared_before)
            daemon.emit(types::event::CloudflaredChanged{after});
        daemon.announce(call, "Changed the settings");
        reply(answer_record(daemon.state.settings));
    });

    daemon.add("rulvo_cloudflared_info", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(cloudflared_info(daemon)));
    });

    // Answers once the simulated download is done; callers meanwhile see `download_progress` events.
    daemon.add("rulvo_cloudflared_install", [&daemon, install = std::make_shared<Install>()](const Call& call,
                                                                                             Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        // Every caller's reply is queued, including the one that starts the download. A call that
        // arrives mid-download waits for the same result.
        install->waiting.push_back(std::move(reply));
        if (install->running) return;
        install->running = true;
        daemon.announce(call, "Installing cloudflared");
        // Step 0 runs after one delay. The first progress event therefore reports zero bytes, and
        // nothing is written until the last step.
        daemon.transport.after(daemon.config.options.delay, [&daemon, install] { download_step(daemon, install, 0); });
    });

    daemon.add("rulvo_cloudflared_use", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"path"}); !count) return reply(std::unexpected(count.error()));
        std::optional<std::filesystem::path> path;
        // A null parameter clears the explicit path. cloudflared_info then falls back to the
        // system copy or the managed copy.
        if (!call.params.at(0).is_null()) {
            auto text = text_param(call.params, 0, "path");
            if (!text) return reply(std::unexpected(text.error()));
            if (auto fits = within(*text, max_path, "A path"); !fits)
                return reply(std::unexpected(rpc::Failure{fits.error()}));
            std::error_code ec;
            // The error_code overload does not throw. A missing or unreadable path is reported as
            // NotFound.
            if (!std::filesystem::is_regular_file(*text, ec)) {
                auto error = TunnelError::make(ErrorCode::NotFound, fmt::format("No cloudflared at {}", *text));
                return reply(std::unexpected(rpc::Failure{error}));
            }
            path = *text;
        }
        State before = daemon.state;
        daemon.state.settings.cloudflared_path = path;
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        const auto info = cloudflared_info(daemon);
        daemon.emit(types::event::SettingsChanged{daemon.state.settings});
        daemon.emit(types::event::CloudflaredChanged{info});
        daemon.announce(
            call, path ? fmt::format("Using cloudflared at {}", path->string()) : "Using the managed cloudflared");
        reply(answer_record(info));
    });

    daemon.add("rulvo_local_ca", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        reply(answer_record(local_ca(daemon)));
    });

    daemon.add("rulvo_local_ca_trust", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        State before = daemon.state;
        // The marker is written only the first time. Trusting a CA that already exists writes no
        // file.
        if (!daemon.state.ca_created) {
            if (!write_marker(ca_path(daemon), "stand-in marker for the local certificate authority\n")) {
                auto error =
                    TunnelError::make(ErrorCode::Internal, fmt::format("cannot write {}", ca_path(daemon).string()));
                // The state has not been touched yet at this point, so returning the error leaves
                // everything as it was.
                return reply(std::unexpected(rpc::Failure{error}));
            }
            daemon.state.ca_created = true;
        }
        daemon.state.ca_trusted = true;
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        const auto ca = local_ca(daemon);
        daemon.emit(types::event::LocalCaChanged{ca});
        daemon.announce(call, "Trusted the local certificate authority");
        reply(answer_record(ca));
    });

    daemon.add("rulvo_local_ca_remove", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        State before = daemon.state;
        daemon.state.ca_created = false;
        daemon.state.ca_trusted = false;
        if (auto kept = daemon.keep(std::move(before)); !kept) return reply(std::unexpected(kept.error()));
        // Only once the state no longer names it; a certificate the state still counts on stays.
        std::error_code ec;
        // Removal errors are absorbed into ec, so a file that is already gone still produces a
        // success reply.
        std::filesystem::remove(ca_path(daemon), ec);
        const auto ca = local_ca(daemon);
        daemon.emit(types::event::LocalCaChanged{ca});
        daemon.announce(call, "Removed the local certificate authority");
        reply(answer_record(ca));
    });

    daemon.add("rulvo_signup", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {"request"}); !count) return reply(std::unexpected(count.error()));
        auto request = record_param<types::SignupRequest>(call.params, 0, "request");
        if (!request) return reply(std::unexpected(request.error()));
        const auto at = request->email.find('@');
        // This is only a minimal shape check: one '@' that is neither first nor last. "a@b"
        // passes, while "@b" and "a@" fail.
        if (at == std::string::npos || at == 0 || at + 1 == request->email.size()) {
            auto error = TunnelError::make(ErrorCode::Usage, "Enter a valid e-mail address");
            return reply(std::unexpected(rpc::Failure{error}));
        }
        // Nothing is sent anywhere; the stand-in only notes that a sign-up came, without the person's details.
        daemon.log(types::LogLevel::Info, "daemon", "product-updates sign-up received");
        // Replies with the JSON literal null, because there is nothing to return.
        reply("null");
    });
}

}  // namespace rulvo_standin
