#pragma once
// Bytes shown as text: every sequence that is not valid UTF-8 becomes U+FFFD, so the text can always be written.
#include <string>
#include <string_view>

#include "rulvo_rpc/utf8.hpp"

namespace rulvo_desktop_lib::desktop {

[[nodiscard]] inline std::string lossy_utf8(std::string_view bytes) { return rulvo_rpc::utf8::lossy(bytes); }

}  // namespace rulvo_desktop_lib::desktop
