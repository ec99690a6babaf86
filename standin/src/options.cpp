#include "options.hpp"

#include <fmt/format.h>

#include <charconv>

namespace rulvo_standin {
namespace {

constexpr std::string_view help = R"(rulvo: stand-in for the Rulvo daemon, for development, demos and tests.

It speaks the daemon protocol (JSON-RPC 2.0 over a WebSocket on a Unix socket) with plausible in-memory behaviour.
It serves no traffic: there is no proxy, no tunnel and no Cloudflare account behind it.

Usage:
  rulvo daemon start [OPTIONS]   start a daemon in the background unless one answers; returns once it listens
  rulvo daemon run [OPTIONS]     run the daemon in the foreground
  rulvo daemon stop              ask the running daemon to shut down
  rulvo sites                    list the sites
  rulvo site start ID            start a site
  rulvo site stop ID             stop a site
  rulvo --help                   this text

Options of `daemon start` and `daemon run`:
  --test-control     also offer the test methods (outside the `rulvo_` namespace): fail the next call of a method,
                     delay answers, push events, send malformed items, seed state, read the call log, drop connections
  --delay-ms N       unit of every simulated wait, in milliseconds (default 1200): a site goes from `starting` to
                     `running` after one unit, a cloudflared download takes five

Files (all under the home folder: RULVO_HOME when set, else ~/.config/rulvo):
  run/rulvo.sock     the socket; `run/` is created with mode 0700; a socket that nothing answers on is replaced
  run/rulvo.lock     held while a daemon runs, so only one runs per home folder
  state.json         sites, settings, cloudflared and local CA state, and API keys WITHOUT their tokens: a key keeps
                     its name, the verdict of its token and the first four characters of the token followed by "...";
                     the token itself is never written to disk or to a log
  logs/daemon.log    the daemon's log, one line per entry (control characters escaped); `logs/` is 0700, the file 0600
  bin/cloudflared    the simulated managed cloudflared (a marker file, not a program)
  ca/rulvo-ca.pem    the simulated local certificate authority (a marker file, not a certificate)
  agents/            stands in for the user's home when installing the agent skill: agents/.claude, agents/.codex,
                     agents/.cursor and agents/.mondrel are the agents' folders; nothing is written to the real home

Sites:
  local   NAME.local, urls https first; needs no key
  quick   a generated id; gets a random address when it starts; needs cloudflared
  domain  a full hostname on a zone that a saved API key reaches; needs cloudflared
  A started site is `starting`, then after one delay unit the target is probed over TCP: `running` when something
  accepts the connection, else `app_not_running` with a problem. Running sites are probed again every four units.

Test control (only with --test-control; JSON-RPC methods with positional parameters):
  test_fail_next [method, TunnelError]   the next call of that method fails with that error
  test_delay [method or null, ms]        answers of that method (of every method for null) wait; 0 ends it
  test_push_event [event or list]        pushed to every event subscription exactly as given, known or not
  test_send_raw [text]                   sent verbatim as one message to every other connection
  test_seed [{sites, keys, settings}]    replaces what is given: Site records as given, keys as {name, token}
  test_token_accounts [token, accounts]  that token opens these accounts, each {id, name, zones: [name],
                                         tunnel_count}, instead of the one its text names; [] ends it
  test_calls []                          every rulvo_ call so far, in order, with caller (tokens masked)
  test_drop [client kind or null]        cuts every other connection (of that kind) without a closing handshake

API tokens (verified by their text, never sent anywhere):
  - fewer than 20 characters, or characters other than letters, digits, '-' and '_' before an optional '@':
    refused with `usage`
  - containing "revoked": refused with `token_revoked`
  - containing "noscope": the key lacks `tunnel_edit` and `dns_edit` (health `needs_scope`)
  - otherwise every permission is present (health `connected`)
  - the account is "Account " and the first eight characters; its zones follow an '@', separated by commas
    (for example abcdefghijklmnopqrstuvwxyz@example.com,shop.dev); without '@' the one zone is example.com
)";

// Accepts only a whole decimal number from 0 to 600000 with nothing around it. from_chars into
// unsigned refuses a sign, so "-1" fails. "12ms" parses 12 but leaves ptr short of the end, so it
// fails too. An empty string is checked explicitly, and "700000" parses but is over the limit.
std::expected<std::chrono::milliseconds, std::string> parse_ms(std::string_view text) {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value > 600'000)
        return std::unexpected(fmt::format("--delay-ms takes milliseconds from 0 to 600000, not \"{}\"", text));
    return std::chrono::milliseconds(value);
}

}  // namespace

std::string_view help_text() { return help; }

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
    Options options;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // --help or -h anywhere stops parsing at once and yields default Options, so later
        // arguments are never checked. Any bad argument before it has already returned an error.
        if (arg == "--help" || arg == "-h") return Options{};
        if (arg == "--test-control") {
            options.test_control = true;
        } else if (arg == "--delay-ms" || arg == "--ready-fd") {
            // The value is always the next argument, whatever it looks like: in `--delay-ms
            // --test-control`, "--test-control" is read as the delay and fails parse_ms.
            if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
            std::string_view value = args[++i];
            if (arg == "--delay-ms") {
                auto delay = parse_ms(value);
                if (!delay) return std::unexpected(delay.error());
                options.delay = *delay;
            } else {
                int fd = -1;
                auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
                // Applies the same whole-text rule as parse_ms, and negative numbers are refused
                // as descriptors.
                if (ec != std::errc{} || ptr != value.data() + value.size() || fd < 0)
                    return std::unexpected(fmt::format("--ready-fd takes a file descriptor, not \"{}\"", value));
                options.ready_fd = fd;
            }
        } else if (arg.starts_with("--")) {
            // Any other double-dash argument is an error. Single-dash arguments other than -h fall
            // through and become command words.
            return std::unexpected(fmt::format("unknown option {}", arg));
        } else {
            // Words and options may interleave: `daemon --test-control run` gives the words daemon
            // and run.
            words.push_back(arg);
        }
    }

    // True only when the words are exactly the given sequence, so `daemon start now` does not
    // match `daemon start`.
    const auto is = [&](std::initializer_list<std::string_view> expected) {
        return words.size() == expected.size() && std::equal(expected.begin(), expected.end(), words.begin());
    };
    // With no words at all, even if options were given, the result is default Options: the help
    // command, with the parsed options dropped.
    if (words.empty()) return Options{};
    if (is({"daemon", "start"}))
        options.command = Command::daemon_start;
    else if (is({"daemon", "run"}))
        options.command = Command::daemon_run;
    else if (is({"daemon", "stop"}))
        options.command = Command::daemon_stop;
    else if (is({"sites"}))
        options.command = Command::sites;
    else if (words.size() == 3 && words[0] == "site" && (words[1] == "start" || words[1] == "stop")) {
        options.command = words[1] == "start" ? Command::site_start : Command::site_stop;
        options.site_id = std::string(words[2]);
    } else {
        std::string joined;
        // Rejoins the words with single spaces, so the message quotes the command as given, minus
        // its options.
        for (auto w : words) joined += fmt::format("{}{}", joined.empty() ? "" : " ", w);
        return std::unexpected(fmt::format("unknown command \"{}\"; see rulvo --help", joined));
    }
    // Only `daemon start` and `daemon run` may carry --test-control or a readiness descriptor, so
    // `sites --test-control` is refused.
    const bool daemon_options = options.command == Command::daemon_start || options.command == Command::daemon_run;
    if (!daemon_options && (options.test_control || options.ready_fd))
        return std::unexpected(std::string("--test-control and --delay-ms belong to `daemon start` and `daemon run`"));
    return options;
}

// Always passes the delay and the descriptor explicitly, so the child uses the parent's unit. For
// example, a 500 ms delay and descriptor 7 give `daemon run --delay-ms 500 --ready-fd 7`, with
// --test-control appended when it is set.
std::vector<std::string> daemon_run_arguments(const Options& options, int ready_fd) {
    std::vector<std::string> out{
        "daemon", "run", "--delay-ms", std::to_string(options.delay.count()), "--ready-fd", std::to_string(ready_fd)};
    if (options.test_control) out.emplace_back("--test-control");
    return out;
}

}  // namespace rulvo_standin
