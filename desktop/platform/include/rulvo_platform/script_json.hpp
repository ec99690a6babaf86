#pragma once
// Every value that enters a page script goes through here.
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_platform {

// Re-writes JSON text so it is safe inside any script: '<' and the JS line separators are escaped.
// Answers nothing when `json` is not valid JSON.
[[nodiscard]] std::optional<std::string> script_safe_json(std::string_view json);

// Escapes an already serialised JSON text; the text must be valid JSON.
[[nodiscard]] std::string escape_for_script(std::string_view json);

// A JSON string literal holding `text`, safe inside any script.
[[nodiscard]] std::string script_string(std::string_view text);

}  // namespace rulvo_platform
