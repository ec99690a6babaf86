#pragma once

// What the daemon keeps across restarts, declared once for the state file. API keys keep no token: only a hint of
// its first characters and the verdict the token earned when it was saved.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/json/timestamp.hpp"
#include "rulvo_rpc/types/daemon.hpp"
#include "rulvo_rpc/types/site.hpp"
#include "rulvo_rpc/types/token_check.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_standin {

inline constexpr std::string_view state_module = "rulvo_standin";

struct SavedKey {
    std::string name;
    rulvo_rpc::json::Timestamp added_at;
    std::string token_hint;
    rulvo_rpc::types::TokenCheck check;
};

struct State {
    std::vector<rulvo_rpc::types::Site> sites;
    std::vector<SavedKey> keys;
    rulvo_rpc::types::Settings settings{.notify_on_down = true,
                                        .use_system_cloudflared = false,
                                        .cloudflared_path = std::nullopt,
                                        .usage_counts = true,
                                        .auto_install_updates = false};
    bool cloudflared_installed = false;
    bool ca_created = false;
    bool ca_trusted = false;
    std::uint64_t last_quick = 0;
};

constexpr auto json_declaration(std::type_identity<SavedKey>) {
    return rulvo_rpc::json::record<SavedKey>(
        state_module, "SavedKey", "", rulvo_rpc::json::field("name", &SavedKey::name),
        rulvo_rpc::json::field("added_at", &SavedKey::added_at),
        rulvo_rpc::json::field("token_hint", &SavedKey::token_hint), rulvo_rpc::json::field("check", &SavedKey::check));
}

constexpr auto json_declaration(std::type_identity<State>) {
    namespace json = rulvo_rpc::json;
    return json::record<State>(state_module, "State", "", json::field("sites", &State::sites),
                               json::field("keys", &State::keys), json::field("settings", &State::settings),
                               json::defaulted("cloudflared_installed", &State::cloudflared_installed),
                               json::defaulted("ca_created", &State::ca_created),
                               json::defaulted("ca_trusted", &State::ca_trusted),
                               json::defaulted("last_quick", &State::last_quick));
}

// Missing file: the empty state. An unreadable file is a failure; the caller keeps it aside and starts empty.
[[nodiscard]] std::expected<State, std::string> load_state(const std::filesystem::path& file);
// Written to a temporary file with mode 0600 and renamed over the old one.
[[nodiscard]] std::expected<void, std::string> save_state(const std::filesystem::path& file, const State& state);

}  // namespace rulvo_standin
