#pragma once

// What the daemon's logic needs from the outside world. The server implements it over Asio; unit tests with a fake.

#include "target.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rulvo_standin {

using ConnectionId = std::uint64_t;

class Transport {
public:
    virtual ~Transport() = default;

    // Queues one WebSocket text message; messages to one connection leave in the order they were sent.
    virtual void send(ConnectionId connection, std::string text) = 0;
    // Cuts the connection without a closing handshake.
    virtual void drop(ConnectionId connection) = 0;
    // Runs `work` on the daemon's thread after `delay`.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Tries a TCP connection to the target; `done` gets nothing on success, else the reason.
    virtual void probe(const Target& target, std::function<void(std::optional<std::string> failure)> done) = 0;
    // Flushes what is queued, closes every connection and stops listening.
    virtual void stop() = 0;
};

}  // namespace rulvo_standin
