#pragma once

#include <cstddef>
#include <string>

namespace rulvo_rpc::json {

// One reader failure. Text readers give the line and column where they stopped; value and held readers give none (line
// 0).
struct ReadError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{message} at line {line} column {column}", or the bare message when there is no position.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

}  // namespace rulvo_rpc::json
