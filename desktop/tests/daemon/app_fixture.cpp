/*
 * Turns messages delivered to the main window into short timeline strings, and captures one log
 * target's output in a bounded in-memory sink.
 */
#include "app_fixture.hpp"

#include <boost/json.hpp>

namespace rulvo_desktop_test {

std::string AppFixture::delivered(const std::string& message) {
    const auto parsed = boost::json::parse(message).as_object();
    // Gives "event payload" with the payload reserialized compactly; this throws if the message is
    // not an object or lacks either key.
    return std::string(parsed.at("event").as_string()) + " " + boost::json::serialize(parsed.at("payload"));
}

std::vector<std::string> AppFixture::delivered_batch(const std::string& messages) {
    std::vector<std::string> out;
    const boost::json::value batch = boost::json::parse(messages);
    for (const auto& message : batch.as_array()) out.push_back(delivered(boost::json::serialize(message)));
    return out;
}

LogCapture::LogCapture(std::string_view target)
    : m_logger(rulvo_desktop_lib::log_target(target)), m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    m_sink->set_pattern("%l %v");
    m_logger->sinks().push_back(m_sink);
}

LogCapture::~LogCapture() {
    auto& sinks = m_logger->sinks();
    // Detaches the sink so the logger stops writing to it once the capture ends.
    std::erase(sinks, m_sink);
}

std::vector<std::string> LogCapture::lines() const {
    auto lines = m_sink->last_formatted();
    for (auto& line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return lines;
}

}  // namespace rulvo_desktop_test
