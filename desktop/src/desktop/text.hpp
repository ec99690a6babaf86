#pragma once
// Bytes shown as text: every sequence that is not valid UTF-8 becomes U+FFFD, so the text can always be written.
#include <string>
#include <string_view>

namespace rulvo_desktop_lib::desktop {

[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace rulvo_desktop_lib::desktop
