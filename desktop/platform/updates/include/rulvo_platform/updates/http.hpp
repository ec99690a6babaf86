#pragma once
// One HTTPS GET with the whole body in memory, a stall limit, a lowest rate, an optional deadline and a size cap
// (libcurl). Blocking, but never for ever.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_platform::updates {

struct HttpSettings {
    std::string user_agent = "rulvo-updater/1";
    std::string ca_file;  // empty: the system's certificate store
    // A transfer that moves no byte for this long fails; so does one whose body grows beyond max_body.
    std::chrono::milliseconds stall_limit{30000};
    // A transfer that moves fewer than min_rate bytes a second, measured over each rate_window, fails: a trickle of a
    // byte now and then never meets the stall limit.
    std::uint64_t min_rate = 1024;
    std::chrono::milliseconds rate_window{60000};
    // When set, the whole request, connection included, fails once this has passed.
    std::optional<std::chrono::milliseconds> deadline;
    std::chrono::seconds connect_timeout{30};
    std::uint64_t max_body = 512ull * 1024 * 1024;
    bool allow_http = false;  // plain http is refused unless this is set
    // A stop request ends the transfer at its next progress check (about once a second at the latest).
    std::stop_token stop;
};

// What a transfer ended by a stop request fails with.
inline constexpr std::string_view stopped_text = "Rulvo is quitting";

// Called for each chunk of the body, in order: its length and the announced total.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// The standard reason phrase of a status, or "<unknown status code>".
[[nodiscard]] std::string status_text(long status);

// The Content-Length value as an unsigned decimal number with an optional leading plus sign.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// GET `url` with the given Accept header. A status outside 200..299 fails with
// "Download request failed with status: {} {}" in backticks; transport failures give the client's text.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> http_get(const std::string& url,
                                                                             const std::string& accept,
                                                                             const HttpSettings& settings,
                                                                             const ChunkCallback& on_chunk = {});

}  // namespace rulvo_platform::updates
