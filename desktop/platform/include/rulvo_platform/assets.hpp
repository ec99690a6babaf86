#pragma once
// The embedded front end and the rules for answering a page request from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rulvo_platform/types.hpp"

namespace rulvo_platform {

struct EmbeddedAsset {
    std::string_view key;                      // "/index.html", "/assets/..."
    std::span<const std::uint8_t> compressed;  // one Brotli stream
};

// Program data made by the asset-embedding build step.
struct AssetTable {
    std::span<const EmbeddedAsset> assets;
    std::span<const std::string_view> script_hashes;  // "'sha256-...'", one per script asset
};

inline constexpr std::string_view entry_document_key = "/index.html";

// The asset's served bytes; nothing for an unknown key or a stream that does not decompress.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key);

// The global script hashes followed by the document's own (none of ours has any).
[[nodiscard]] std::vector<std::string> policy_hashes(const AssetTable& table, std::string_view document_key);

struct AssetResponse {
    std::string key;  // the asset that was served
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_security_policy;  // HTML documents only
};

// Answers a request for `path`, falling back to the entry document; fails only when that is missing too.
[[nodiscard]] Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view path,
                                                std::string_view configured_policy);

[[nodiscard]] std::string percent_decode(std::string_view text);
[[nodiscard]] std::string content_type_for(std::string_view key);

}  // namespace rulvo_platform
