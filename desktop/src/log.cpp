#include "log.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "rulvo_rpc/one_line.hpp"

namespace rulvo_desktop_lib {

namespace {

constexpr std::size_t log_file_limit = 40000;
// Lines below warning reach the file at the latest this long after they were written.
constexpr std::chrono::seconds log_flush_interval{2};
constexpr const char* log_pattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";
// The most of one message an entry writes: a long one cannot push the entries before it out of the file and its one
// backup.
constexpr std::size_t entry_message_limit = 8192;

// Hands each entry to the outputs with its message on one line and cut to its limit. A sink rather than a pattern, so
// a pattern set later on any target cannot take the escaping away.
class OneLineOutputs final : public spdlog::sinks::dist_sink_mt {
public:
    explicit OneLineOutputs(std::vector<spdlog::sink_ptr> outputs) : spdlog::sinks::dist_sink_mt(std::move(outputs)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        auto [text, cut] =
            rulvo_rpc::one_line(std::string_view(message.payload.data(), message.payload.size()), entry_message_limit);
        if (cut > 0) text += fmt::format("\u2026 [cut {} byte{}]", cut, cut == 1 ? "" : "s");
        spdlog::details::log_msg escaped = message;
        escaped.payload = text;
        spdlog::sinks::dist_sink_mt::sink_it_(escaped);
    }
};

}  // namespace

std::shared_ptr<spdlog::logger> log_target(std::string_view module_path) {
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    const std::string name(module_path);
    if (auto existing = spdlog::get(name)) return existing;
    // The new target writes where the default logger writes, at its level, flushing as it does.
    auto fallback = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>(name, fallback->sinks().begin(), fallback->sinks().end());
    logger->set_level(fallback->level());
    logger->flush_on(fallback->flush_level());
    spdlog::register_logger(logger);
    return logger;
}

// A warning or worse is on disk when its call returns, so a crash right after it still leaves it in the file.
std::expected<void, std::string> set_up_log_outputs(const std::filesystem::path& folder, const std::string& file_name) {
    try {
        std::filesystem::create_directories(folder);
        const spdlog::sink_ptr outputs = std::make_shared<OneLineOutputs>(std::vector<spdlog::sink_ptr>{
            std::make_shared<spdlog::sinks::stdout_sink_mt>(),
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / file_name).string(), log_file_limit, 1)});
        outputs->set_pattern(log_pattern);
        auto logger = std::make_shared<spdlog::logger>("rulvo_desktop_lib", outputs);
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::warn);
        spdlog::set_default_logger(logger);
        // Targets made before now write to the new outputs too; those made later take the default logger's.
        spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& target) {
            if (target == logger) return;
            target->sinks() = {outputs};
            target->set_level(spdlog::level::info);
            target->flush_on(spdlog::level::warn);
        });
        spdlog::flush_every(log_flush_interval);
        return {};
    } catch (const std::exception& error) {
        return std::unexpected(fmt::format("could not set up the log files: {}", error.what()));
    }
}

}  // namespace rulvo_desktop_lib
