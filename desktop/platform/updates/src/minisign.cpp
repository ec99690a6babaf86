/*
 * Checks minisign signatures on update archives using libsodium. Public keys and signatures arrive
 * as base64 of their minisign text form: decode_base64_text unwraps them, parse_public_key and
 * parse_signature split that text into lines and decode the fixed-size binary fields, and verify
 * checks both the file signature and the global signature over the trusted comment. verify_update
 * runs these steps in order and then compares any version in the trusted comment with the
 * announced one.
 */
#include "rulvo_platform/updates/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "rulvo_platform/updates/version.hpp"
#include "rulvo_rpc/utf8.hpp"

namespace rulvo_platform::updates {
namespace {

// Accepts only the standard alphabet with no ignored characters, and requires libsodium to consume
// every input character, so trailing or embedded junk is rejected rather than silently truncated.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text, std::string_view what) {
    // Upper bound on decoded size plus slack; for example, a 56-character key line gives 42 + 3 =
    // 45 bytes, which is then shrunk to the real length.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected(fmt::format("the {} is not valid base64", what));
    out.resize(len);
    return out;
}

// Splits on LF and drops one trailing CR per line. A single final newline adds no empty line, so
// "a\nb\n" gives two lines; only an extra blank line at the end yields an empty last element.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// The function-local static runs sodium_init once, even across threads, and caches the result, so
// a failed start is never retried.
bool init_sodium() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

// The decoded bytes must be valid UTF-8 before they are parsed as minisign text.
std::expected<std::string, std::string> decode_base64_text(std::string_view base64) {
    auto bytes = decode_base64(base64, "text");
    if (!bytes) return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!rulvo_rpc::utf8::is_valid(text)) return std::unexpected(std::string("the decoded text is not UTF-8"));
    return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    auto all = lines(text);
    std::string_view key_line;
    if (all.size() == 1) {
        key_line = all[0];
    } else if (all.size() == 2 || (all.size() == 3 && all[2].empty())) {
        if (!all[0].starts_with("untrusted comment: "))
            return std::unexpected(std::string("the public key's first line is not an untrusted comment"));
        key_line = all[1];
    } else {
        return std::unexpected(std::string("the public key is not a minisign public key"));
    }
    auto raw = decode_base64(key_line, "public key");
    if (!raw) return std::unexpected(raw.error());
    // 42 bytes are the 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, copied
    // out below at offsets 2 and 10.
    if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return std::unexpected(std::string("the public key is not a minisign Ed25519 key"));
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
    auto all = lines(text);
    // Tolerates one blank line after the four required lines: comment, signature, trusted comment
    // and global signature.
    if (all.size() == 5 && all[4].empty()) all.pop_back();
    if (all.size() != 4) return std::unexpected(std::string("the signature is not a minisign signature"));
    if (!all[0].starts_with("untrusted comment: "))
        return std::unexpected(std::string("the signature's first line is not an untrusted comment"));
    constexpr std::string_view trusted = "trusted comment: ";
    if (!all[2].starts_with(trusted))
        return std::unexpected(std::string("the signature's third line is not a trusted comment"));
    auto raw = decode_base64(all[1], "signature");
    if (!raw) return std::unexpected(raw.error());
    // 74 bytes are a 2-byte tag, an 8-byte key id and a 64-byte signature; the tag "Ed" signs the
    // file directly and "ED" signs its hash.
    if (raw->size() != 74) return std::unexpected(std::string("the signature is not a minisign signature"));
    Signature signature;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        signature.prehashed = false;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        signature.prehashed = true;
    } else {
        return std::unexpected(std::string("the signature uses an unknown algorithm"));
    }
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(all[2].substr(trusted.size()));
    auto global = decode_base64(all[3], "global signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != 64) return std::unexpected(std::string("the global signature has the wrong length"));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> bytes) {
    if (!init_sodium()) return std::unexpected(std::string("the signature checker could not start"));
    // A key id mismatch is reported separately, before any cryptographic check.
    if (key.key_id != signature.key_id) return std::unexpected(std::string(other_key));
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = bytes;
    if (signature.prehashed) {
        // Prehashed signatures cover a 64-byte BLAKE2b digest of the whole file rather than the
        // file itself.
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return std::unexpected(std::string(verification_failed));
    // The trusted comment is signed together with the signature, so it cannot be changed on its own.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
        0)
        return std::unexpected(std::string(verification_failed));
    return {};
}

// Scans the tab-separated fields of the trusted comment and returns the text after the first
// "version:" field, so "timestamp:1\tversion:1.2.0" gives "1.2.0"; without such a field it returns
// nullopt.
std::optional<std::string> signed_version(const Signature& signature) {
    std::string_view rest = signature.trusted_comment;
    while (true) {
        const auto tab = rest.find('\t');
        const auto part = rest.substr(0, tab);
        if (part.starts_with("version:")) return std::string(part.substr(8));
        if (tab == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(tab + 1);
    }
}

std::expected<void, std::string> verify_update(std::string_view pubkey_base64, std::string_view signature_base64,
                                               std::span<const std::uint8_t> bytes,
                                               std::string_view announced_version) {
    auto key_text = decode_base64_text(pubkey_base64);
    if (!key_text) return std::unexpected(key_text.error());
    auto signature_text = decode_base64_text(signature_base64);
    if (!signature_text) return std::unexpected(signature_text.error());
    auto key = parse_public_key(*key_text);
    if (!key) return std::unexpected(key.error());
    auto signature = parse_signature(*signature_text);
    if (!signature) return std::unexpected(signature.error());
    // The version is read only after verify has passed, so it comes from an authenticated trusted
    // comment.
    if (auto checked = verify(*key, *signature, bytes); !checked) return checked;
    // A signature with no version field skips the comparison, and the update is accepted on the
    // signature alone.
    if (auto version = signed_version(*signature); version && !same_release(*version, announced_version)) {
        return std::unexpected(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. The endpoint response "
            "may have been tampered with to force installing a different release.",
            *version, announced_version));
    }
    return {};
}

}  // namespace rulvo_platform::updates
