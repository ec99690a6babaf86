/*
 * Fetches and reads the update manifest, then downloads, verifies and installs release archives.
 * Updater::create validates the settings once, including the HTTPS endpoints and the current
 * version, and the later calls rely on that. check tries the endpoints in order and returns a
 * handle only for a strictly newer version, download fetches the archive and runs verify before
 * returning it, and install passes the bytes on without checking them again.
 */
#include "rulvo_platform/updates/updater.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/json.hpp>

#include "rulvo_platform/updates/minisign.hpp"
#include "rulvo_platform/updates/version.hpp"

namespace rulvo_platform::updates {
namespace json = boost::json;
namespace {

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

// The where suffix names the platform entry in the error message; the top-level fields pass an
// empty one.
std::expected<std::string, std::string> text_field(const json::object& object, std::string_view key,
                                                   std::string_view where) {
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string())
        return std::unexpected(fmt::format("the update manifest has no text `{}`{}", key, where));
    return std::string(value->get_string());
}

// A missing field and an explicit JSON null both give an empty optional; any non-string value is
// an error.
std::expected<std::optional<std::string>, std::string> optional_text(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return std::unexpected(fmt::format("the update manifest's `{}` is not text", key));
    return std::optional<std::string>(std::string(value->get_string()));
}

}  // namespace

// Picked at compile time from the architecture macros; it names the manifest's platforms entry
// when the settings give no target.
std::string platform_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

std::expected<UpdateHandle, std::string> read_manifest(std::string_view text, std::string_view target) {
    boost::system::error_code ec;
    const json::value root = json::parse(text, ec);
    if (ec) return std::unexpected(fmt::format("the update manifest is not JSON: {}", ec.message()));
    if (!root.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
    const auto& object = root.get_object();
    UpdateHandle handle;
    auto version = text_field(object, "version", "");
    if (!version) return std::unexpected(version.error());
    // Rejects an unparseable version here, so the parse_version result that check dereferences is
    // always valid.
    if (auto parsed = parse_version(*version); !parsed)
        return std::unexpected(fmt::format("the update manifest's version {}", parsed.error()));
    handle.version = std::move(*version);
    auto notes = optional_text(object, "notes");
    if (!notes) return std::unexpected(notes.error());
    handle.notes = std::move(*notes);
    auto date = optional_text(object, "date");
    if (!date) return std::unexpected(date.error());
    handle.date = std::move(*date);
    const auto* platforms = object.if_contains("platforms");
    if (!platforms || !platforms->is_object())
        return std::unexpected(std::string("the update manifest has no object `platforms`"));
    // Only the entry for this target is read; other platforms' entries are never examined.
    const auto* entry = platforms->get_object().if_contains(target);
    if (!entry || !entry->is_object())
        return std::unexpected(fmt::format("the update manifest has no entry for {}", target));
    const std::string where = fmt::format(" for {}", target);
    auto url = text_field(entry->get_object(), "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = text_field(entry->get_object(), "signature", where);
    if (!signature) return std::unexpected(signature.error());
    handle.url = std::move(*url);
    handle.signature = std::move(*signature);
    return handle;
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
    if (settings.endpoints.empty()) return std::unexpected(std::string("the updater has no endpoint"));
    for (const auto& endpoint : settings.endpoints)
        if (!is_https(endpoint))
            return std::unexpected(fmt::format("the update endpoint {} does not use the `https` protocol", endpoint));
    // Validating the current version here lets check dereference its parse without testing it
    // again.
    if (auto current = parse_version(settings.current_version); !current)
        return std::unexpected(fmt::format("the application's version {}", current.error()));
    if (settings.target.empty()) settings.target = platform_target();
    // Forces HTTPS for manifest checks whatever the caller set; download may turn plain HTTP back
    // on in its own copy.
    settings.http.allow_http = false;
    return Updater(std::move(settings));
}

std::expected<std::optional<UpdateHandle>, std::string> Updater::check() const {
    std::string last_failure;
    // Copies the HTTP settings so the check deadline applies only to this call and m_settings
    // stays unchanged.
    HttpSettings http = m_settings.http;
    http.deadline = m_settings.check_deadline;
    for (const auto& endpoint : m_settings.endpoints) {
        auto body = http_get(endpoint, "application/json", http);
        // A transport failure moves on to the next endpoint, and the last failure is returned if
        // every endpoint fails.
        if (!body) {
            last_failure = body.error();
            continue;
        }
        auto handle = read_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                                    m_settings.target);
        // A malformed manifest ends the check at once instead of falling back to another endpoint.
        if (!handle) return std::unexpected(handle.error());
        const auto offered = parse_version(handle->version);
        const auto current = parse_version(m_settings.current_version);
        // An equal or older offered version yields an empty optional, which means no update rather
        // than an error.
        if (precedence(*offered, *current) != std::strong_ordering::greater) return std::optional<UpdateHandle>{};
        return std::optional<UpdateHandle>(std::move(*handle));
    }
    return std::unexpected(last_failure);
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::download(const UpdateHandle& update,
                                                                        const ChunkCallback& on_chunk) const {
    HttpSettings http = m_settings.http;
    // A plain HTTP download URL is allowed with a warning, because the archive is
    // signature-checked after download anyway.
    if (!is_https(update.url)) {
        const std::string warning =
            fmt::format("the update download URL {} does not use the `https` protocol", update.url);
        if (m_settings.warn) {
            m_settings.warn(warning);
        } else {
            spdlog::warn("{}", warning);
        }
        http.allow_http = true;
    }
    auto bytes = http_get(update.url, "application/octet-stream", http, on_chunk);
    if (!bytes) return std::unexpected(bytes.error());
    // Bytes are returned only after the signature and version check passes.
    if (auto verified = verify(update, *bytes); !verified) return std::unexpected(verified.error());
    return bytes;
}

std::expected<void, std::string> Updater::verify(const UpdateHandle& update,
                                                 std::span<const std::uint8_t> bytes) const {
    return verify_update(m_settings.pubkey, update.signature, bytes, update.version);
}

// The handle is not used and no signature check is made here; download runs verify before it
// returns bytes.
std::expected<void, std::string> Updater::install(const UpdateHandle&, std::span<const std::uint8_t> bytes) const {
    return install_archive(bytes, m_settings.install);
}

}  // namespace rulvo_platform::updates
