#pragma once

// The daemon's log: the newest lines in memory for queries and followers, every line appended to logs/daemon.log.
// Callers never hand it a token: lines are written from names and ids only.

#include "rulvo_rpc/types/logs.hpp"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace rulvo_standin {

class LogBook {
public:
    explicit LogBook(const std::filesystem::path& folder);
    ~LogBook();
    LogBook(const LogBook&) = delete;
    LogBook& operator=(const LogBook&) = delete;

    const rulvo_rpc::types::LogLine& write(rulvo_rpc::types::LogLevel level, std::string source, std::string message);

    // The matching lines, oldest first; with `tail`, only the newest that many.
    [[nodiscard]] std::vector<rulvo_rpc::types::LogLine> select(const rulvo_rpc::types::LogQuery& query) const;

private:
    std::deque<rulvo_rpc::types::LogLine> m_lines;
    std::FILE* m_file = nullptr;
};

[[nodiscard]] bool matches(const rulvo_rpc::types::LogQuery& query, const rulvo_rpc::types::LogLine& line);

[[nodiscard]] rulvo_rpc::json::Timestamp now();

}  // namespace rulvo_standin
