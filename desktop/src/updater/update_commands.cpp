/*
 * Implements the update commands on the shared pending state. A check records what the feed
 * offers, a download turns that into held bytes, and an install uses held bytes or downloads them
 * with progress events, then stops the daemon, verifies, installs and restarts. Feed and download
 * work runs on the runtime's blocking pool, while the locks are only held for short copies and
 * swaps. The busy flag lets one download run at a time.
 */
#include "updater/update_commands.hpp"

#include <fmt/format.h>

#include <mutex>

#include "daemon/state.hpp"
#include "rulvo_rpc/utf8.hpp"
#include "shell/quit.hpp"
#include "shell/status_item.hpp"
#include "updater/extension.hpp"

namespace rulvo_desktop_lib::updater {

using rulvo_rpc::error::ErrorCode;

namespace {

// 256 KiB, i.e. 262144 bytes between progress events.
constexpr std::uint64_t progress_step = 256 * 1024;

// A local failure with a text, as the commands answer it.
TunnelError internal(std::string_view failure) { return TunnelError::make(ErrorCode::Internal, std::string(failure)); }

// The Unicode White_Space property, complete.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

TunnelError network(std::string_view step, std::string_view failure) {
    return TunnelError::make(ErrorCode::Network, fmt::format("The update could not be {}: {}", step, failure));
}

// White space by the Unicode White_Space property: no-break spaces and line separators count.
bool only_white_space(std::string_view text) {
    while (!text.empty()) {
        const rulvo_rpc::utf8::Decoded next = rulvo_rpc::utf8::decode(text);
        // A byte sequence that does not decode counts as not white space, so notes containing it
        // are kept.
        if (!next.code || !is_white_space(*next.code)) return false;
        text.remove_prefix(next.length);
    }
    return true;
}

}  // namespace

AvailableUpdate describe(const UpdateHandle& update, bool downloaded) {
    AvailableUpdate out{update.version, std::nullopt, downloaded};
    // Notes made only of white space, such as a space, a no-break space and a newline, are
    // answered as no notes.
    if (update.notes && !only_white_space(*update.notes)) out.notes = update.notes;
    return out;
}

std::optional<AvailableUpdate> waiting(PendingUpdate& pending) {
    std::scoped_lock lock(pending.ready_mutex);
    if (!pending.ready) return std::nullopt;
    return describe(pending.ready->update, true);
}

void update_notify(App app, std::string version) {
    (void)app.platform().notify(fmt::format("Rulvo {} is available", version),
                                "Open Rulvo to see what's new and update.");
}

void update_discard(App app, PendingUpdate& pending) {
    bool dropped = false;
    {
        std::scoped_lock lock(pending.ready_mutex);
        dropped = pending.ready.has_value();
        // Resetting under the lock frees the bytes before anyone else can see the slot.
        pending.ready.reset();  // the bytes go while the lock is held
    }
    // The tray is rebuilt only when a download was actually dropped.
    if (dropped) shell::offer_update(app);
}

boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(
    App app, PendingUpdate& pending) {
    // A held download answers the check without asking the feed.
    if (auto ready = waiting(pending)) co_return ready;
    auto updater = get_updater(app);
    if (!updater) co_return std::unexpected(internal(updater.error()));
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    auto job = [u = std::move(*updater)] { return u.check(); };
    auto checked = co_await app.runtime().blocking(std::move(job));
    if (!checked) co_return std::unexpected(internal(checked.error()));
    std::optional<AvailableUpdate> answer;
    // The described answer is made before the handle is moved into the shared state.
    if (*checked) answer = describe(**checked, false);
    {
        std::scoped_lock lock(pending.found_mutex);
        // Stored even when the feed offers nothing, so a check that finds the version current
        // clears an earlier find.
        pending.found = std::move(*checked);
    }
    shell::offer_update(app);
    co_return answer;
}

boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(
    App app, PendingUpdate& pending) {
    if (auto ready = waiting(pending)) co_return ready;
    auto found = copy_found(pending);
    if (!found) co_return std::optional<AvailableUpdate>{};
    // When another download already holds the flag, this call answers null instead of waiting.
    if (pending.busy.exchange(true)) co_return std::optional<AvailableUpdate>{};
    auto updater = get_updater(app);
    // Starts as a failure; every path below replaces it.
    std::expected<std::vector<std::uint8_t>, std::string> bytes = std::unexpected(std::string());
    if (updater) {
        auto job = [u = std::move(*updater), h = *found] { return u.download(h, {}); };
        bytes = co_await app.runtime().blocking(std::move(job));
    } else {
        bytes = std::unexpected(updater.error());
    }
    // Cleared on both the success and failure paths, before the result is looked at, so a failed
    // download does not block later ones.
    pending.busy.store(false);
    if (!bytes) co_return std::unexpected(network("downloaded", bytes.error()));
    AvailableUpdate answer = describe(*found, true);
    {
        std::scoped_lock lock(pending.ready_mutex);
        pending.ready = ReadyUpdate{std::move(*found), std::move(*bytes)};
    }
    shell::offer_update(app);
    co_return answer;
}

bool ProgressCounter::add(std::uint64_t length, std::optional<std::uint64_t> total) {
    downloaded += length;
    // Reports once 256 KiB has built up since the last report, or when the count reaches a known
    // total. For example, chunks of 100 KiB report at 300 KiB; with a total of 350 KiB, a final 50
    // KiB chunk reports again.
    if (downloaded - reported >= progress_step || (total && *total == downloaded)) {
        reported = downloaded;
        return true;
    }
    return false;
}

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_with_progress(
    App app, UpdateHandle update) {
    auto updater = get_updater(app);
    if (!updater) co_return std::unexpected(updater.error());
    auto job = [app, u = std::move(*updater), h = std::move(update)] {
        ProgressCounter counter;
        // The counter lives inside the job, and the callback sends events from the thread that
        // runs the download.
        return u.download(h, [&](std::size_t length, std::optional<std::uint64_t> total) {
            if (counter.add(length, total))
                (void)app.emit(UpdateProgress{rulvo_rpc::types::DownloadProgress{counter.downloaded, total}});
        });
    };
    auto bytes = co_await app.runtime().blocking(std::move(job));
    co_return bytes;
}

boost::asio::awaitable<std::expected<void, TunnelError>> update_install(App app, PendingUpdate& pending) {
    // Taking the download out means a second install cannot use the same bytes at the same time.
    std::optional<ReadyUpdate> ready = take_ready(pending);
    if (!ready) {
        auto found = copy_found(pending);
        if (!found)
            co_return std::unexpected(
                TunnelError::make(ErrorCode::NotFound, "No update is waiting. Rulvo checks again in a few hours."));
        // A background download that is already running makes the install fail with a usage error.
        if (pending.busy.exchange(true))
            co_return std::unexpected(TunnelError::make(ErrorCode::Usage, "Rulvo is already downloading the update"));
        auto bytes = co_await download_with_progress(app, *found);
        pending.busy.store(false);
        if (!bytes) co_return std::unexpected(network("downloaded", bytes.error()));
        ready = ReadyUpdate{std::move(*found), std::move(*bytes)};
    }

    // The daemon is stopped before anything is installed.
    co_await shell::stop_daemon(app);

    std::expected<void, std::string> installed = verify_and_install(app, *ready);
    if (installed) {
        app.platform().restart();
        co_return std::expected<void, TunnelError>{};
    }
    {
        // On failure the update goes back into the slot, so the tray can offer it again and a
        // later install retries it without downloading.
        std::scoped_lock lock(pending.ready_mutex);
        pending.ready = std::move(ready);
    }
    shell::offer_update(app);
    auto& link = app.state<daemon::Daemon>();
    // The daemon is allowed to start again and woken, since it was stopped above.
    link.allow_starts();
    link.wake();
    co_return std::unexpected(network("installed", installed.error()));
}

}  // namespace rulvo_desktop_lib::updater
