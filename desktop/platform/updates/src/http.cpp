/*
 * Performs one blocking libcurl GET whose body is kept in memory. http_get sets up the easy handle
 * and hands one Transfer to three callbacks. on_header follows Content-Length, on_body refuses
 * non-2xx responses and oversized bodies while it appends and reports chunks, and on_progress
 * enforces the stop, deadline, rate and stall limits. A callback that ends the transfer first
 * writes its reason into Transfer::failure, and http_get prefers that text over curl's own error.
 */
#include "rulvo_platform/updates/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace rulvo_platform::updates {
namespace {

// State shared by the callbacks through their user pointer; it lives on http_get's stack, so it
// outlives curl_easy_perform.
struct Transfer {
    CURL* curl;
    const HttpSettings* settings;
    const ChunkCallback* on_chunk;
    std::vector<std::uint8_t> body;
    // The Content-Length of the current response, cleared at each new status line.
    std::optional<std::uint64_t> total;
    std::string failure;  // set when we stop the transfer ourselves
    // Bytes received at the previous progress call, used to tell a moving transfer from a stalled
    // one.
    curl_off_t last_now = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_progress = started;
    // Start time of the current rate window; dlnow minus window_bytes is what the window has moved
    // so far.
    std::chrono::steady_clock::time_point window_start = started;
    curl_off_t window_bytes = 0;
};

long long ms(std::chrono::milliseconds d) { return d.count(); }

// Ends a transfer that is asked to stop, moves no byte within the stall limit, too few bytes within a rate window, or
// outlives its deadline; curl's own low-speed check averages too long and words its failures in its own way.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto& s = *t.settings;
    // The stop request is checked first, so a quitting application reports stopped_text even when
    // another limit has also run out.
    if (s.stop.stop_requested()) {
        t.failure = std::string(stopped_text);
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (s.deadline && now - t.started >= *s.deadline) {
        t.failure = fmt::format("the request took longer than {} ms", ms(*s.deadline));
        return 1;
    }
    // The rate is judged only once a whole window has passed, and then a new window starts from
    // the current byte count, so the first check comes one window after the start.
    if (now - t.window_start >= s.rate_window) {
        // The multiplication comes before the division to keep whole bytes: with the defaults,
        // 1024 * 60000 / 1000 = 61440 bytes must arrive in each window.
        const auto needed = static_cast<curl_off_t>(s.min_rate * static_cast<std::uint64_t>(ms(s.rate_window)) / 1000);
        if (dlnow - t.window_bytes < needed) {
            t.failure = fmt::format("the download is too slow: {} bytes in {} ms, fewer than {} bytes a second",
                                    dlnow - t.window_bytes, ms(s.rate_window), s.min_rate);
            return 1;
        }
        t.window_start = now;
        t.window_bytes = dlnow;
    }
    // Any new byte restarts the stall clock, so the stall check below runs only on calls where the
    // count has not changed.
    if (dlnow != t.last_now) {
        t.last_now = dlnow;
        t.last_progress = now;
        return 0;
    }
    // With the default 30000 ms limit, a count that stays the same for 30 seconds of progress
    // calls fails here.
    if (now - t.last_progress >= s.stall_limit) {
        t.failure = fmt::format("the download stalled: no data for {} ms", ms(s.stall_limit));
        return 1;
    }
    return 0;
}

// Header names compare without regard to case; the bytes are cast to unsigned char, as tolower
// requires.
bool iequals_prefix(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string too_large(std::uint64_t cap) { return fmt::format("the update is larger than the limit of {} bytes", cap); }

std::string status_failure(long status) {
    return fmt::format("`Download request failed with status: {}`", status_text(status));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A new status line starts the headers of another response (a redirect's target).
    if (line.starts_with("HTTP/")) t.total.reset();
    constexpr std::string_view name = "content-length:";
    if (iequals_prefix(line, name)) {
        // Leading blanks are trimmed, and so is trailing whitespace, which includes the CR LF that
        // curl leaves on each header line.
        auto value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
        // A value that cannot be parsed leaves the total empty, so chunks report no total rather
        // than failing.
        t.total = parse_content_length(value);
        // Returning a count other than the one given makes curl abort. For example, a
        // Content-Length of 600000000 exceeds the default cap of 536870912, so the transfer fails
        // before any body byte arrives.
        if (t.total && *t.total > t.settings->max_body) {
            t.failure = too_large(t.settings->max_body);
            return 0;
        }
    }
    return size * count;
}

// The status is checked before any byte is kept, so the body of an error page is never stored;
// each accepted chunk is appended and reported with the total from on_header.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        t.failure = status_failure(status);
        return 0;
    }
    // The check runs before appending, so the body never grows past max_body; a body of exactly
    // max_body bytes is accepted.
    if (t.body.size() + length > t.settings->max_body) {
        t.failure = too_large(t.settings->max_body);
        return 0;
    }
    t.body.insert(t.body.end(), data, data + length);
    // on_chunk may be an empty std::function and is only called when set.
    if (*t.on_chunk) (*t.on_chunk)(length, t.total);
    return length;
}

// Global setup runs only once per process, even when several threads start transfers at once.
void init_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string status_text(long status) {
    static constexpr std::pair<long, std::string_view> phrases[] = {{100, "Continue"},
                                                                    {101, "Switching Protocols"},
                                                                    {102, "Processing"},
                                                                    {200, "OK"},
                                                                    {201, "Created"},
                                                                    {202, "Accepted"},
                                                                    {203, "Non Authoritative Information"},
                                                                    {204, "No Content"},
                                                                    {205, "Reset Content"},
                                                                    {206, "Partial Content"},
                                                                    {207, "Multi-Status"},
                                                                    {208, "Already Reported"},
                                                                    {226, "IM Used"},
                                                                    {300, "Multiple Choices"},
                                                                    {301, "Moved Permanently"},
                                                                    {302, "Found"},
                                                                    {303, "See Other"},
                                                                    {304, "Not Modified"},
                                                                    {305, "Use Proxy"},
                                                                    {307, "Temporary Redirect"},
                                                                    {308, "Permanent Redirect"},
                                                                    {400, "Bad Request"},
                                                                    {401, "Unauthorized"},
                                                                    {402, "Payment Required"},
                                                                    {403, "Forbidden"},
                                                                    {404, "Not Found"},
                                                                    {405, "Method Not Allowed"},
                                                                    {406, "Not Acceptable"},
                                                                    {407, "Proxy Authentication Required"},
                                                                    {408, "Request Timeout"},
                                                                    {409, "Conflict"},
                                                                    {410, "Gone"},
                                                                    {411, "Length Required"},
                                                                    {412, "Precondition Failed"},
                                                                    {413, "Payload Too Large"},
                                                                    {414, "URI Too Long"},
                                                                    {415, "Unsupported Media Type"},
                                                                    {416, "Range Not Satisfiable"},
                                                                    {417, "Expectation Failed"},
                                                                    {418, "I'm a teapot"},
                                                                    {421, "Misdirected Request"},
                                                                    {422, "Unprocessable Entity"},
                                                                    {423, "Locked"},
                                                                    {424, "Failed Dependency"},
                                                                    {426, "Upgrade Required"},
                                                                    {428, "Precondition Required"},
                                                                    {429, "Too Many Requests"},
                                                                    {431, "Request Header Fields Too Large"},
                                                                    {451, "Unavailable For Legal Reasons"},
                                                                    {500, "Internal Server Error"},
                                                                    {501, "Not Implemented"},
                                                                    {502, "Bad Gateway"},
                                                                    {503, "Service Unavailable"},
                                                                    {504, "Gateway Timeout"},
                                                                    {505, "HTTP Version Not Supported"},
                                                                    {506, "Variant Also Negotiates"},
                                                                    {507, "Insufficient Storage"},
                                                                    {508, "Loop Detected"},
                                                                    {510, "Not Extended"},
                                                                    {511, "Network Authentication Required"}};
    // A linear search of the fixed table: 404 gives "404 Not Found", while a code not listed, such
    // as 299, gives "299 <unknown status code>".
    for (const auto& [code, phrase] : phrases)
        if (code == status) return fmt::format("{} {}", status, phrase);
    return fmt::format("{} <unknown status code>", status);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // Only one leading plus is dropped. A second sign, an empty value, trailing text or a number
    // too large for 64 bits gives nothing: "+42" gives 42, but "++42" and "42x" give none.
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.front() == '+' || value.front() == '-') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return n;
}

std::expected<std::vector<std::uint8_t>, std::string> http_get(const std::string& url, const std::string& accept,
                                                               const HttpSettings& settings,
                                                               const ChunkCallback& on_chunk) {
    // A stop that is already requested fails at once, before curl is set up.
    if (settings.stop.stop_requested()) return std::unexpected(std::string(stopped_text));
    init_curl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("the HTTP client could not be set up"));
    const std::string header = "Accept: " + accept;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, header.c_str()),
                                                                        curl_slist_free_all);
    Transfer t{curl.get(), &settings, &on_chunk, {}, std::nullopt, {}};
    // curl writes its own failure text here; it stays empty when curl has none, which is why the
    // strerror fallback is needed at the end.
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // The first request may use plain http only when allow_http is set.
    const char* protocols = settings.allow_http ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // A redirect never leaves TLS.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    // The progress check above words the deadline; this one also ends a request that never reaches it.
    if (settings.deadline) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ms(*settings.deadline) + 1000));
    // Progress calls must be switched on for on_progress to run at all.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    // The status is checked before the body is kept: an error page is not an update.
    const CURLcode done = curl_easy_perform(c);
    // Status 0 means no response arrived, as when the connection fails. In that case only curl's
    // code and text can explain the failure.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (!t.failure.empty()) return std::unexpected(t.failure);
    // A non-2xx response with an empty body never reaches on_body, so its status is caught only
    // here, and it is checked before curl's code.
    if (status != 0 && (status < 200 || status > 299)) return std::unexpected(status_failure(status));
    if (done != CURLE_OK) return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(done)));
    // The body is moved out of the Transfer rather than copied.
    return std::move(t.body);
}

}  // namespace rulvo_platform::updates
