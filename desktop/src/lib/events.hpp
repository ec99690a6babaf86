#pragma once
// The UI event registry: each event name paired with the type of its payload. Filled at start-up, then mounted into
// the application so that every emission of a payload uses its registered name.
#include <expected>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "app.hpp"

namespace rulvo_desktop_lib {

class EventRegistry {
public:
    // Refuses a name already present with "Another event with name {} is already registered!".
    std::expected<void, std::string> add(std::type_index payload, std::string name);
    template <class Payload>
    std::expected<void, std::string> add(std::string name) {
        return add(typeid(Payload), std::move(name));
    }

    [[nodiscard]] const std::vector<std::pair<std::string, std::type_index>>& events() const { return m_events; }

    // Records every name in the application's event table.
    void mount(App& app) const;

private:
    std::vector<std::pair<std::string, std::type_index>> m_events;
};

// The six UI events of the application, in their order.
[[nodiscard]] std::expected<EventRegistry, std::string> application_events();

// The start-up refusal of a command name listed twice, or nothing.
[[nodiscard]] std::expected<void, std::string> check_command_names(std::span<const std::string_view> names);

}  // namespace rulvo_desktop_lib
