#pragma once
// Minisign signatures (Ed25519, legacy and pre-hashed) over update archives.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rulvo_platform::updates {

inline constexpr std::string_view verification_failed = "The signature verification failed";
inline constexpr std::string_view other_key = "The signature was created with a different key than the one provided";

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 whose bytes are UTF-8 text, as the feed configuration and the manifest carry keys and signatures.
[[nodiscard]] std::expected<std::string, std::string> decode_base64_text(std::string_view base64);

// A minisign public-key file (comment line, key line) or its key line alone.
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// A minisign signature file: comment, signature, trusted comment, global signature.
[[nodiscard]] std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks `bytes` and the trusted comment against the key; the failure texts are the ones above.
[[nodiscard]] std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                                      std::span<const std::uint8_t> bytes);

// The version the trusted comment names in its first tab-separated part beginning "version:", if any.
[[nodiscard]] std::optional<std::string> signed_version(const Signature& signature);

// The whole check for an update: base64 key and signature as configured and announced, the bytes, and the version
// the feed announced. The trusted comment must name that same release; a signature naming none is refused too.
[[nodiscard]] std::expected<void, std::string> verify_update(std::string_view pubkey_base64,
                                                             std::string_view signature_base64,
                                                             std::span<const std::uint8_t> bytes,
                                                             std::string_view announced_version);

}  // namespace rulvo_platform::updates
