#pragma once
// Calls of the command surface on an application started on the fake platform: each call goes through the dispatcher
// and its answer is awaited, whichever thread gives it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "lib/command_list.hpp"
#include "shell_fixture.hpp"

namespace rulvo_desktop_test {

struct Answer {
    rulvo_platform::AnswerKind kind = rulvo_platform::AnswerKind::error;
    std::string json;

    [[nodiscard]] bool ok() const { return kind == rulvo_platform::AnswerKind::ok; }
    [[nodiscard]] boost::json::value value() const { return boost::json::parse(json); }
    // The `code` of an error object, or empty.
    [[nodiscard]] std::string code() const {
        const auto parsed = value();
        if (ok() || !parsed.is_object() || !parsed.as_object().contains("code")) return {};
        return std::string(parsed.as_object().at("code").as_string());
    }
};

class CommandsTest : public ShellTest {
protected:
    void SetUp() override { start(); }

    // Dispatches one call of `command` from the main window and waits for its answer.
    Answer call(const std::string& command, const std::string& args = "{}") {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto answer = answered->get_future();
        rulvo_platform::Reply reply([answered](rulvo_platform::AnswerKind kind, std::string json) {
            answered->set_value(Answer{kind, std::move(json)});
        });
        rulvo_desktop_lib::dispatch(app, rulvo_platform::Invocation{"main", command, args, std::move(reply)});
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << command << " was not answered";
            return {};
        }
        return answer.get();
    }

    rulvo_desktop_lib::daemon::Daemon& daemon() { return app.state<rulvo_desktop_lib::daemon::Daemon>(); }
};

// Runs `work` on `executor` and waits for its value.
template <class T>
T await_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> work) {
    std::promise<T> promise;
    auto value = promise.get_future();
    boost::asio::co_spawn(
        executor,
        [](boost::asio::awaitable<T> w, std::promise<T>& p) -> boost::asio::awaitable<void> {
            p.set_value(co_await std::move(w));
        }(std::move(work), promise),
        boost::asio::detached);
    return value.get();
}

// The JSON string of a shell refusal.
inline std::string json_text(std::string_view text) { return boost::json::serialize(boost::json::value(text)); }

}  // namespace rulvo_desktop_test
