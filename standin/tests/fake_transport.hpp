#pragma once

// A transport that keeps what the daemon sends and runs its timers on a clock the test moves.

#include "transport.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_standin::testing {

class FakeTransport final : public Transport {
public:
    void send(ConnectionId connection, std::string text) override { sent[connection].push_back(std::move(text)); }
    void drop(ConnectionId connection) override { dropped.push_back(connection); }
    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        m_timers.emplace(m_now + delay, std::move(work));
    }
    void probe(const Target& target, std::function<void(std::optional<std::string>)> done) override {
        probed.push_back(target.url());
        done(listening.contains(target.port) ? std::nullopt : std::optional<std::string>("Connection refused"));
    }
    void stop() override { stopped = true; }

    // Runs every timer due within `delay`, in time order, including those the timers themselves set.
    void advance(std::chrono::milliseconds delay) {
        const auto until = m_now + delay;
        while (!m_timers.empty() && m_timers.begin()->first <= until) {
            auto node = m_timers.extract(m_timers.begin());
            m_now = node.key();
            node.mapped()();
        }
        m_now = until;
    }

    std::map<ConnectionId, std::vector<std::string>> sent;
    std::vector<ConnectionId> dropped;
    std::vector<std::string> probed;
    std::map<std::uint16_t, bool> listening;
    bool stopped = false;

private:
    std::chrono::milliseconds m_now{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> m_timers;
};

}  // namespace rulvo_standin::testing
