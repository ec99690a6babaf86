#pragma once

#include <filesystem>

namespace rulvo_standin {

// The daemon's home folder and socket, as every client computes them.
[[nodiscard]] std::filesystem::path home_folder();
[[nodiscard]] std::filesystem::path socket_path();

} // namespace rulvo_standin
