#include "rulvo_rpc/client/paths.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_rpc::client {

namespace {

constexpr std::string_view socket_file_name = "rulvo.sock";

// Present and not empty; the value is taken as bytes, unchanged.
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

bool env_set(const char* name) { return env_path(name).has_value(); }

// `HOME` when set, else the home folder recorded for our user id.
std::optional<std::filesystem::path> home_dir() {
    if (auto home = env_path("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

// The XDG base directory rules: a relative `XDG_CONFIG_HOME` is invalid and ignored.
std::optional<std::filesystem::path> config_dir() {
    if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

// `TMPDIR` when present, even empty, else "/tmp".
std::filesystem::path temp_dir() {
    if (const char* value = std::getenv("TMPDIR")) return std::filesystem::path(value);
    return "/tmp";
}

}  // namespace

std::filesystem::path app_data_dir() {
    if (auto home = env_path("RULVO_HOME")) return *home;
    return default_data_dir("rulvo");
}

std::filesystem::path default_data_dir(std::string_view folder_name) {
    const std::filesystem::path base = config_dir().value_or(temp_dir());
    return base / folder_name;
}

socket::SocketAddress unix_socket(std::string_view socket_file, const std::filesystem::path& home) {
    if (env_set("APP_SANDBOX_CONTAINER_ID")) {
        if (auto user_home = home_dir()) return socket::SocketAddress::at_path(*user_home / "run" / socket_file);
    }
    return socket::SocketAddress::at_path(home / "run" / socket_file);
}

socket::SocketAddress socket_address() {
    if (env_set("RULVO_HOME")) return socket::SocketAddress::at_path(app_data_dir() / "run" / socket_file_name);
    return unix_socket(socket_file_name, app_data_dir());
}

std::expected<bool, std::error_code> adopt_legacy_dir(const std::filesystem::path& former,
                                                      const std::filesystem::path& target) {
    std::error_code ec;
    // Follows links; a missing or unreadable path is not a folder.
    if (!std::filesystem::is_directory(former, ec)) return false;
    // Anything at the target, a dangling link included, stays untouched; unreadable metadata counts as nothing there.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return false;
    if (target.has_parent_path()) {
        ec.clear();
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(ec);
    }
    std::filesystem::rename(former, target, ec);
    if (ec) return std::unexpected(ec);
    return true;
}

}  // namespace rulvo_rpc::client
