#include "rulvo_platform/bridge.hpp"

namespace rulvo_platform {

Reply::Reply(Sink sink) : m_sink(std::make_unique<Sink>(std::move(sink))) {}

Reply::~Reply() {
    // A command that drops its reply must not leave the page's promise pending forever.
    if (m_sink) error(R"("the command ended without an answer")");
}

void Reply::ok(std::string json) {
    if (!m_sink) return;
    auto sink = std::move(m_sink);
    (*sink)(AnswerKind::ok, std::move(json));
}

void Reply::error(std::string json) {
    if (!m_sink) return;
    auto sink = std::move(m_sink);
    (*sink)(AnswerKind::error, std::move(json));
}

}  // namespace rulvo_platform
