#pragma once
// The levelled log facade: one logger per target, named after the module path ("rulvo_desktop_lib::shell"), all
// writing to the outputs that start-up sets up.
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace rulvo_desktop_lib {

[[nodiscard]] std::shared_ptr<spdlog::logger> log_target(std::string_view module_path);

}  // namespace rulvo_desktop_lib
