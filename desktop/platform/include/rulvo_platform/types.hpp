#pragma once
// Plain values shared by the platform interface and its backends.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_platform {

// A failure of a platform operation, carrying the text a person will read.
struct PlatformError {
    std::string message;
    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

template <class T>
using Result = std::expected<T, PlatformError>;

inline std::unexpected<PlatformError> fail(std::string message) {
    return std::unexpected(PlatformError{std::move(message)});
}

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// An RGBA bitmap, 8 bits per channel, rows from the top.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Icon&, const Icon&) = default;
};

enum class StandardFolder { home, config, data, local_data, cache, state, temp };

// Outcome of a process run with administrator rights; interpreting the status is the caller's business.
struct ProcessOutcome {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::string title;
    std::optional<std::filesystem::path> default_path;
    std::vector<FileFilter> filters;
    bool directory = false;
    bool multiple = false;
};

enum class LogLevel { trace, debug, info, warn, error };

}  // namespace rulvo_platform
