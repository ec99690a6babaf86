#pragma once
// What the updater tells the pages: a version newer than this one, the progress of the download that Update runs, and
// the tray menu's request to update. Only ever written; nothing reads them back.
#include <optional>
#include <string>
#include <string_view>

#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"

namespace rulvo_desktop_lib::updater {

inline constexpr std::string_view module_path = "rulvo_desktop_lib::updater";

// A version newer than this one. `notes` is written as null when absent: the pages offer "What's new" only for notes.
struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    bool downloaded = false;

    friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

// The payload of "update-progress": the download's progress, written exactly as the progress record itself.
struct UpdateProgress {
    rulvo_rpc::types::DownloadProgress progress;

    friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

// The payload of "update-requested".
struct UpdateRequested {
    std::string version;

    friend bool operator==(const UpdateRequested&, const UpdateRequested&) = default;
};

constexpr auto json_declaration(std::type_identity<AvailableUpdate>) {
    namespace j = rulvo_rpc::json;
    using R = AvailableUpdate;
    return j::record<R>(module_path, "AvailableUpdate", "A version newer than this one, from the signed manifest.",
                        j::field("version", &R::version),
                        j::nullable("notes", &R::notes, "The release notes in the manifest, when there are any."),
                        j::field("downloaded", &R::downloaded,
                                 "Already downloaded in the background: it installs when Rulvo quits."))
        .without_case_marker();
}

constexpr auto json_declaration(std::type_identity<UpdateRequested>) {
    namespace j = rulvo_rpc::json;
    return j::record<UpdateRequested>(
               module_path, "UpdateRequested",
               "\"Update to <version>\u2026\" in the tray menu: the main window runs its Update button.",
               j::field("version", &UpdateRequested::version))
        .without_case_marker();
}

}  // namespace rulvo_desktop_lib::updater

namespace rulvo_rpc::json {

template <class T>
struct Codec;

// One unnamed member: the pages see the progress record itself, no wrapper.
template <>
struct Codec<rulvo_desktop_lib::updater::UpdateProgress> {
    static void write(std::string& out, const rulvo_desktop_lib::updater::UpdateProgress& value);
    static TypeRef describe(TypeRegistry& registry);
};

}  // namespace rulvo_rpc::json
