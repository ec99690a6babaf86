#pragma once
// What the desktop integration tells the pages: which build this is and the state of the command-line link. Only ever
// written; nothing reads them back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/declare.hpp"

namespace rulvo_desktop_lib::desktop {

inline constexpr std::string_view module_path = "rulvo_desktop_lib::desktop";

enum class Edition : std::uint8_t { Direct, AppStore };

enum class CliState : std::uint8_t { Installed, NotInstalled, OtherBinary, Unsupported };

// The command-line link. Both paths are always written, as null when absent.
struct CliInstall {
    CliState state = CliState::Unsupported;
    std::optional<std::filesystem::path> link;
    std::optional<std::filesystem::path> target;

    friend bool operator==(const CliInstall&, const CliInstall&) = default;
};

constexpr auto json_declaration(std::type_identity<Edition>) {
    using E = Edition;
    return rulvo_rpc::json::enumeration<E>(
        module_path, "Edition", "Which build this is. The Mac App Store edition hides what its sandbox does not allow.",
        {{E::Direct, "Direct", "direct"}, {E::AppStore, "AppStore", "app_store"}});
}

constexpr auto json_declaration(std::type_identity<CliState>) {
    using E = CliState;
    return rulvo_rpc::json::enumeration<E>(
        module_path, "CliState", "",
        {{E::Installed, "Installed", "installed"},
         {E::NotInstalled, "NotInstalled", "not_installed"},
         {E::OtherBinary, "OtherBinary", "other_binary",
          "Something else, for example a package-manager install, already holds the path."},
         {E::Unsupported, "Unsupported", "unsupported"}});
}

constexpr auto json_declaration(std::type_identity<CliInstall>) {
    namespace j = rulvo_rpc::json;
    return j::record<CliInstall>(module_path, "CliInstall", "", j::field("state", &CliInstall::state),
                                 j::nullable("link", &CliInstall::link), j::nullable("target", &CliInstall::target))
        .without_case_marker();
}

}  // namespace rulvo_desktop_lib::desktop
