/*
 * Serves the embedded, Brotli-compressed assets by request path. A path is trimmed,
 * percent-decoded and turned into a key; serve_asset tries a fixed list of candidate keys,
 * decompresses the first that is found and picks its content type from the key's extension. HTML
 * responses also get a content security policy built from the configured one plus the table's
 * script hashes.
 */
#include "rulvo_platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace rulvo_platform {
namespace {

// Gives -1 for any character that is not a hex digit, which percent_decode takes as an invalid
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most one 64 KiB chunk. The loop stops on success, on an error, or when
    // the input runs out mid-stream (needs more input); the check below rejects the last two.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder moves next_out past what it wrote, so the range from chunk.data() to
        // next_out is exactly this pass's output.
        out.insert(out.end(), chunk.data(), next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // A stream that ends early or carries bytes after its end counts as broken.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // An escape cut off by the end of the text, as in a trailing "%4", counts as invalid.
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        // The index is not advanced past a bad escape, so "%zz" yields U+FFFD followed by the
        // literal "zz".
        if (high < 0 || low < 0) {
            bytes += "\xEF\xBF\xBD";  // an invalid escape becomes U+FFFD
            continue;
        }
        // Example: "%2F" gives 2*16+15 = 47, which is '/'.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
    }};
    // Matching is case-sensitive and the first suffix that matches wins; "X.HTML" gets
    // application/octet-stream.
    for (const auto& [extension, type] : types) {
        if (ends_with(key, extension)) return std::string(type);
    }
    return "application/octet-stream";
}

// This is a linear search by exact key. A stream that fails to decompress also answers nothing, so
// serve_asset treats it as absent.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key) {
    const auto found = std::ranges::find(table.assets, key, &EmbeddedAsset::key);
    if (found == table.assets.end()) return std::nullopt;
    return decompress(found->compressed);
}

// The document key is ignored: every document gets the table's full list of script hashes.
std::vector<std::string> policy_hashes(const AssetTable& table, std::string_view /*document_key*/) {
    // No document carries hashes of its own: the entry document has no inline script or style.
    return {table.script_hashes.begin(), table.script_hashes.end()};
}

Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view path, std::string_view configured_policy) {
    // Example: "/docs/" becomes "docs" once one trailing slash and all leading slashes are gone,
    // which gives the key "/docs".
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    while (decoded.starts_with('/')) decoded.erase(0, 1);
    // An empty path, or one made only of slashes, asks for the entry document.
    const std::string key = decoded.empty() ? std::string(entry_document_key) : "/" + decoded;

    // Example: "/settings" tries "/settings", "/settings.html" and "/settings/index.html", then
    // the entry document, so any unknown path is answered with the entry document.
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                                std::string(entry_document_key)};
    for (const std::string& candidate : candidates) {
        auto body = lookup_asset(table, candidate);
        if (!body) continue;
        AssetResponse response{candidate, content_type_for(candidate), std::move(*body), std::nullopt};
        // Example: policy "default-src 'self'" with hash 'sha256-A' becomes "default-src 'self';
        // script-src 'self' 'sha256-A'".
        if (response.content_type == "text/html") {
            std::string policy(configured_policy);
            policy += "; script-src 'self'";
            for (const std::string& hash : policy_hashes(table, candidate)) policy += " " + hash;
            response.content_security_policy = std::move(policy);
        }
        return response;
    }
    // Reached only when even the entry document is missing or fails to decompress.
    return fail("the entry document " + std::string(entry_document_key) + " is missing from the embedded assets");
}

}  // namespace rulvo_platform
