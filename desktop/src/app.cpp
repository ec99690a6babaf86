/*
 * Implements the App handle's locked type tables. Every copy shares one Shared block, so a state
 * or event registered through one copy is visible through all of them.
 */
#include "app.hpp"

#include <spdlog/spdlog.h>

#include <cassert>
#include <cstdlib>

namespace rulvo_desktop_lib {

App::App(rulvo_platform::Platform& platform, Runtime& runtime, AppContext context)
    : m_shared(std::make_shared<Shared>(&platform, &runtime, std::move(context))) {}

void App::set_args(std::vector<std::string> args) {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->args = std::move(args);
}

// The lock is released before logging and aborting, so the failure path holds no mutex.
void* App::find_state(std::type_index type) const {
    {
        std::scoped_lock lock(m_shared->mutex);
        const auto found = m_shared->states.find(type);
        if (found != m_shared->states.end()) return found->second.get();
    }
    spdlog::critical("state {} was never registered", type.name());
    std::abort();
}

// emplace leaves an existing entry in place, so the first registration of a type wins.
void App::add_state(std::type_index type, std::shared_ptr<void> value) {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->states.emplace(type, std::move(value));
}

// Unlike states, a later mount for the same payload type replaces the earlier name.
void App::mount_event(std::type_index payload, std::string name) {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->events.insert_or_assign(payload, std::move(name));
}

std::optional<std::string> App::event_name(std::type_index payload) const {
    std::scoped_lock lock(m_shared->mutex);
    const auto found = m_shared->events.find(payload);
    if (found == m_shared->events.end()) return std::nullopt;
    return found->second;
}

// The assert stops debug builds; with NDEBUG the call logs and returns a failure instead.
rulvo_platform::Result<void> App::unregistered(std::type_index payload) {
    spdlog::error("no event is registered for the payload type {}", payload.name());
    assert(false && "emitting a payload type with no registered event");
    return rulvo_platform::fail(std::string("no event is registered for ") + payload.name());
}

}  // namespace rulvo_desktop_lib
