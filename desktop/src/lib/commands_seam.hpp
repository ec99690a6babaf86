#pragma once
// What start-up needs of the command surface: the command names in order (for the duplicate check) and the
// dispatcher installed as the platform's command handler.
#include <span>
#include <string_view>

#include "app.hpp"

namespace rulvo_desktop_lib {

[[nodiscard]] std::span<const std::string_view> command_names();
void dispatch(App app, rulvo_platform::Invocation invocation);

}  // namespace rulvo_desktop_lib
