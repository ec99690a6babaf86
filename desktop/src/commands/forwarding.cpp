/*
 * Builds the compile-time table of commands that forward straight to the daemon's typed client,
 * one entry per daemon operation. Each entry pairs the command name with the forward body for that
 * client method. The command template derives the rest from the method's signature: how the
 * command runs, which keys it reads and how its result is described. Its static_assert rejects an
 * entry whose key count differs from the number of parameters read from the argument object. Every
 * forward body returns an awaitable, so every entry here is asynchronous and runs as a task of the
 * runtime. Every entry has empty doc text.
 */
#include "commands/forwarding.hpp"

#include <array>

#include "commands/command_arm.hpp"
#include "commands/forward.hpp"

namespace rulvo_desktop_lib::commands {

namespace {

using Api = rulvo_rpc::api::TunnelApiClient;

// Each entry: the command name, which is the daemon method without `rulvo_`, and the keys of its arguments.
constexpr std::array<CommandEntry, forwarding_count> table = {
    command<forward<&Api::status>>("status", ""),
    command<forward<&Api::shutdown>>("shutdown", ""),
    command<forward<&Api::doctor>>("doctor", ""),
    command<forward<&Api::settings_get>>("settings_get", ""),
    command<forward<&Api::settings_set>>("settings_set", "", "settings"),
    command<forward<&Api::ports_listening>>("ports_listening", ""),
    command<forward<&Api::signup>>("signup", "", "request"),
    command<forward<&Api::cloudflared_info>>("cloudflared_info", ""),
    command<forward<&Api::cloudflared_install>>("cloudflared_install", ""),
    command<forward<&Api::cloudflared_use>>("cloudflared_use", "", "path"),
    command<forward<&Api::sites>>("sites", ""),
    command<forward<&Api::site>>("site", "", "id"),
    command<forward<&Api::site_create>>("site_create", "", "request"),
    command<forward<&Api::site_update>>("site_update", "", "id", "update"),
    command<forward<&Api::site_start>>("site_start", "", "id"),
    command<forward<&Api::site_stop>>("site_stop", "", "id"),
    command<forward<&Api::site_remove>>("site_remove", "", "id"),
    command<forward<&Api::test_target>>("test_target", "", "target"),
    command<forward<&Api::logs>>("logs", "", "query"),
    command<forward<&Api::keys>>("keys", ""),
    command<forward<&Api::key_verify>>("key_verify", "", "token"),
    command<forward<&Api::key_add>>("key_add", "", "request"),
    command<forward<&Api::key_replace>>("key_replace", "", "request"),
    command<forward<&Api::key_rename>>("key_rename", "", "request"),
    command<forward<&Api::key_remove>>("key_remove", "", "name"),
    command<forward<&Api::domains>>("domains", ""),
    command<forward<&Api::local_ca>>("local_ca", ""),
    command<forward<&Api::local_ca_trust>>("local_ca_trust", ""),
    command<forward<&Api::local_ca_remove>>("local_ca_remove", ""),
    command<forward<&Api::skills>>("skills", ""),
    command<forward<&Api::skill_text>>("skill_text", ""),
    command<forward<&Api::skill_install>>("skill_install", "", "target"),
    command<forward<&Api::skill_remove>>("skill_remove", "", "target"),
};

}  // namespace

// Returns a view over the one static table. The entries live for the whole program, so the span
// stays valid in every caller.
std::span<const CommandEntry, forwarding_count> forwarding_commands() { return table; }

}  // namespace rulvo_desktop_lib::commands
