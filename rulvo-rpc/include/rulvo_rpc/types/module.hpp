/*
 * Shared module path passed to every json declaration in these headers.
 */
#pragma once

#include <string_view>

namespace rulvo_rpc::types {

inline constexpr std::string_view module_path = "rulvo_rpc::types";

}  // namespace rulvo_rpc::types
