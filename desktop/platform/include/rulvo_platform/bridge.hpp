#pragma once
// The page bridge: a page invokes a named command with JSON arguments and gets one JSON answer back.
#include <functional>
#include <memory>
#include <string>

namespace rulvo_platform {

enum class AnswerKind { ok, error };

// Delivers one answer to the page; may be called from any thread, exactly once.
class Reply {
public:
    using Sink = std::function<void(AnswerKind, std::string json)>;

    Reply() = default;
    explicit Reply(Sink sink);
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    // `json` must be one valid JSON value; the page receives it unchanged.
    void ok(std::string json);
    // The page's promise rejects with exactly this JSON value, never wrapped.
    void error(std::string json);

private:
    std::unique_ptr<Sink> m_sink;
};

struct Invocation {
    std::string window_label;  // set by the native side, never taken from the page
    std::string command;
    std::string args_json;  // always a JSON object
    Reply reply;
};

using CommandHandler = std::function<void(Invocation)>;

}  // namespace rulvo_platform
