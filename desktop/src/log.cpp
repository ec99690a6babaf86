#include "log.hpp"

#include <mutex>
#include <string>

namespace rulvo_desktop_lib {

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

}  // namespace rulvo_desktop_lib
