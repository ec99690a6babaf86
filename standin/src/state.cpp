/*
 * Loads and saves the daemon's State as JSON. A file that cannot be opened loads as a default
 * State. A save writes a sibling .tmp file with mode 0600, fsyncs it and renames it over the
 * target, so the file holds either the old text or the new one.
 */
#include "state.hpp"

#include "rulvo_rpc/json/codec.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

RULVO_JSON_INSTANTIATE(rulvo_standin::SavedKey);
RULVO_JSON_INSTANTIATE(rulvo_standin::State);

namespace rulvo_standin {

std::expected<State, std::string> load_state(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Any file that cannot be opened, missing or unreadable, loads as a default State rather than
    // an error.
    if (!in) return State{};
    std::stringstream text;
    text << in.rdbuf();
    auto state = rulvo_rpc::json::read_text<State>(text.str());
    if (!state) return std::unexpected(fmt::format("{}: {}", file.string(), state.error().to_string()));
    return std::move(*state);
}

std::expected<void, std::string> save_state(const std::filesystem::path& file, const State& state) {
    const std::string text = rulvo_rpc::json::to_json(state);
    // For example, state.json is first written as state.json.tmp in the same folder, which lets
    // rename replace it in one step.
    const auto temporary = std::filesystem::path(file).concat(".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(fmt::format("cannot write {}: {}", temporary.string(), std::strerror(errno)));
    // Every failure path closes the descriptor and removes the partly written temporary file.
    const auto fail = [&](std::string_view what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format("cannot {} {}: {}", what, temporary.string(), std::strerror(error)));
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that reports zero bytes would loop forever, so it is reported as ENOSPC.
        if (n <= 0) return fail("write", n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    // A full disk may only show here; a change is acknowledged once it is really on disk.
    if (::fsync(fd) != 0) return fail("write", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format("cannot write {}: {}", temporary.string(), std::strerror(error)));
    }
    // The target is replaced only after the text is fully written and flushed, so a failure
    // anywhere before here leaves the old file intact.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), std::strerror(error)));
    }
    return {};
}

}  // namespace rulvo_standin
