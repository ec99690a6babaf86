/*
 * Keeps the daemon's log lines in a bounded queue in memory and appends each line to the log file
 * when that file could be opened. write stamps a line with the current time and drops the oldest
 * line once the queue is full. select runs the kept lines through matches and then trims the
 * result to the requested tail. When the folder or the file cannot be set up, lines are kept in
 * memory only.
 */
#include "logbook.hpp"

#include "folders.hpp"

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/one_line.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>

namespace rulvo_standin {
namespace {

// Once 5000 lines are held, each new line pushes out the oldest.
constexpr std::size_t kept_lines = 5000;

// Lowercases byte by byte with std::tolower, so the contains filter ignores case one byte at a
// time.
std::string folded(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

rulvo_rpc::json::Timestamp now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    // Milliseconds are enough for a log and keep the written form short.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    // For example, 1.2345 s after the epoch gives seconds 1 and nanos 234000000: the part below a
    // second is cut to whole milliseconds.
    return {.seconds = seconds.count(), .nanos = static_cast<std::uint32_t>(millis.count()) * 1'000'000u};
}

LogBook::LogBook(const std::filesystem::path& folder) {
    // Logs name sites, keys and targets: for our eyes only, like the state. Without the file, lines stay in memory.
    if (!private_folder(folder)) return;
    const auto file = folder / "daemon.log";
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // fchmod forces 0600 on a file that already existed with other bits. If it fails, or fdopen
    // cannot wrap the descriptor, the descriptor is closed and m_file stays null.
    if (::fchmod(fd, 0600) != 0 || !(m_file = ::fdopen(fd, "a"))) ::close(fd);
}

LogBook::~LogBook() {
    if (m_file) std::fclose(m_file);
}

const rulvo_rpc::types::LogLine& LogBook::write(rulvo_rpc::types::LogLevel level, std::string source,
                                                std::string message) {
    // Dropping at exactly the limit keeps the queue at 5000 lines at most.
    if (m_lines.size() == kept_lines) m_lines.pop_front();
    m_lines.push_back({.at = now(), .level = level, .source = std::move(source), .message = std::move(message)});
    const auto& line = m_lines.back();
    if (m_file) {
        fmt::print(m_file, "{} {:<5} {}: {}\n", rulvo_rpc::json::format_timestamp(line.at),
                   rulvo_rpc::json::wire_string(line.level), rulvo_rpc::one_line(line.source),
                   rulvo_rpc::one_line(line.message));
        // Flushed after each line, so the file holds every line written even if the destructor
        // never runs.
        std::fflush(m_file);
    }
    return line;
}

std::vector<rulvo_rpc::types::LogLine> LogBook::select(const rulvo_rpc::types::LogQuery& query) const {
    std::vector<rulvo_rpc::types::LogLine> out;
    for (const auto& line : m_lines)
        if (matches(query, line)) out.push_back(line);
    // A tail of 2 over 5 matches erases the first 3 and keeps the newest 2; a tail of 0 empties
    // the result.
    if (query.tail && out.size() > *query.tail)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(*query.tail));
    return out;
}

bool matches(const rulvo_rpc::types::LogQuery& query, const rulvo_rpc::types::LogLine& line) {
    if (query.source && line.source != *query.source) return false;
    // Lines below the query's level are dropped, ordered as the LogLevel enumerators compare.
    if (query.level && line.level < *query.level) return false;
    if (query.contains && folded(line.message).find(folded(*query.contains)) == std::string::npos) return false;
    return true;
}

}  // namespace rulvo_standin
