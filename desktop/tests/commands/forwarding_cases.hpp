/*
 * Supplies one sample call per forwarding command: the argument object the dispatcher is given,
 * and the JSON array the daemon's log should record for it. The dispatch tests check the list's
 * length and that every entry answers daemon_down when there is no connection; the forwarding
 * tests replay the entries in order against a running daemon. Order matters there: key_add,
 * key_replace, key_rename and key_remove act on "side", then "spare", in turn, and site_remove
 * removes the "api.local" that site_create makes earlier.
 */
#pragma once
// One call of each forwarding command, in list order, with arguments the stand-in accepts once its fixture has made
// the site "web.local" and the key "work", and the positional parameters the daemon must receive (tokens as the
// stand-in's call log masks them).
#include <string>
#include <vector>

namespace rulvo_desktop_test {

// The command name the page sends, its argument object, and the positional parameter array the
// daemon should receive.
struct ForwardingCase {
    std::string command;
    std::string args;
    // params can hold more than args: the settings_set and site_create entries expect fields
    // missing from their args (usage_counts, auto_install_updates, auto_start) with the values the
    // command fills in. The forwarding tests parse this text and compare it as JSON.
    std::string params;
};

// Accepted by the stand-in: letters before '@', its zones after.
inline constexpr const char* test_token = "abcdefghijklmnopqrstuvwxyz@example.com";

// A function-local static, built once on first use (thread-safe since C++11) and returned by
// reference, so every caller walks the same list in the same order.
inline const std::vector<ForwardingCase>& forwarding_cases() {
    static const std::vector<ForwardingCase> cases = {
        {"status", "{}", "[]"},
        {"shutdown", "{}", "[]"},
        {"doctor", "{}", "[]"},
        {"settings_get", "{}", "[]"},
        {"settings_set", R"({"settings":{"notify_on_down":true,"use_system_cloudflared":false}})",
         R"([{"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false}])"},
        {"ports_listening", "{}", "[]"},
        {"signup", R"({"request":{"name":"Ada","email":"ada@example.com","consent_text":"Yes, write to me."}})",
         R"([{"name":"Ada","email":"ada@example.com","consent_text":"Yes, write to me."}])"},
        {"cloudflared_info", "{}", "[]"},
        {"cloudflared_install", "{}", "[]"},
        {"cloudflared_use", R"({"path":null})", "[null]"},
        {"sites", "{}", "[]"},
        {"site", R"({"id":"web.local"})", R"(["web.local"])"},
        {"site_create", R"({"request":{"kind":"local","name":"api","target":"4000"}})",
         R"([{"kind":"local","name":"api","target":"4000","auto_start":false}])"},
        {"site_update", R"({"id":"web.local","update":{"target":"3001"}})", R"(["web.local",{"target":"3001"}])"},
        {"site_start", R"({"id":"web.local"})", R"(["web.local"])"},
        {"site_stop", R"({"id":"web.local"})", R"(["web.local"])"},
        {"site_remove", R"({"id":"api.local"})", R"(["api.local"])"},
        {"test_target", R"({"target":"3000"})", R"(["3000"])"},
        {"logs", R"({"query":{"source":"daemon","tail":5}})", R"([{"source":"daemon","tail":5}])"},
        {"keys", "{}", "[]"},
        {"key_verify", std::string(R"({"token":")") + test_token + R"("})", R"(["<redacted>"])"},
        {"key_add", std::string(R"({"request":{"name":"side","token":")") + test_token + R"("}})",
         R"([{"name":"side","token":"<redacted>"}])"},
        {"key_replace", std::string(R"({"request":{"name":"side","token":")") + test_token + R"("}})",
         R"([{"name":"side","token":"<redacted>"}])"},
        {"key_rename", R"({"request":{"from":"side","to":"spare"}})", R"([{"from":"side","to":"spare"}])"},
        {"key_remove", R"({"name":"spare"})", R"(["spare"])"},
        {"domains", "{}", "[]"},
        {"local_ca", "{}", "[]"},
        {"local_ca_trust", "{}", "[]"},
        {"local_ca_remove", "{}", "[]"},
        {"skills", "{}", "[]"},
        {"skill_text", "{}", "[]"},
        {"skill_install", R"({"target":"claude_code"})", R"(["claude_code"])"},
        {"skill_remove", R"({"target":"claude_code"})", R"(["claude_code"])"},
    };
    return cases;
}

}  // namespace rulvo_desktop_test
