#pragma once
// The levelled log facade: one logger per target, named after the module path ("rulvo_desktop_lib::shell"), all
// writing to the outputs that start-up sets up.
#include <spdlog/spdlog.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace rulvo_desktop_lib {

[[nodiscard]] std::shared_ptr<spdlog::logger> log_target(std::string_view module_path);

// The log extension: standard output and a size-limited file `file_name` in `folder`, at level Info, for every target
// made before or after. Each entry is one line: the control characters of a message are written escaped, whoever
// logs it, so no outside text it quotes can end the entry early or pass itself off as another. A message's written
// form is cut at 8 KiB, the entry ending with the number of bytes left out.
[[nodiscard]] std::expected<void, std::string> set_up_log_outputs(const std::filesystem::path& folder,
                                                                  const std::string& file_name);

}  // namespace rulvo_desktop_lib
