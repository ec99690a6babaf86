#pragma once

// The daemon's push event. On the wire it is one object naming the variant under "type" and carrying its data
// under "data" (adjacently tagged); the reader also takes "data" before "type", and a two-element array.

#include "rulvo_rpc/json/describe.hpp"
#include "rulvo_rpc/types/client_info.hpp"
#include "rulvo_rpc/types/cloudflared.hpp"
#include "rulvo_rpc/types/daemon.hpp"
#include "rulvo_rpc/types/local_ca.hpp"
#include "rulvo_rpc/types/logs.hpp"
#include "rulvo_rpc/types/module.hpp"
#include "rulvo_rpc/types/site.hpp"

#include <string>
#include <variant>

namespace rulvo_rpc::types {

// The eleven variants, each owning its data. A variant that carries a whole record holds it as `data`.
namespace event {

// A site's record changed; carries the whole current record.
struct SiteChanged {
    Site data;
    friend bool operator==(const SiteChanged&, const SiteChanged&) = default;
};

// A site was removed.
struct SiteRemoved {
    std::string id;
    friend bool operator==(const SiteRemoved&, const SiteRemoved&) = default;
};

// A log line was written.
struct Log {
    LogLine data;
    friend bool operator==(const Log&, const Log&) = default;
};

// Progress of the daemon's cloudflared download.
struct DownloadProgress {
    types::DownloadProgress data;
    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The state of cloudflared changed; carries the new state.
struct CloudflaredChanged {
    CloudflaredInfo data;
    friend bool operator==(const CloudflaredChanged&, const CloudflaredChanged&) = default;
};

// The stored API keys changed.
struct KeysChanged {
    friend bool operator==(const KeysChanged&, const KeysChanged&) = default;
};

// The settings changed; carries all of them.
struct SettingsChanged {
    Settings data;
    friend bool operator==(const SettingsChanged&, const SettingsChanged&) = default;
};

// The local certificate authority's state changed; carries the new state.
struct LocalCaChanged {
    LocalCa data;
    friend bool operator==(const LocalCaChanged&, const LocalCaChanged&) = default;
};

// Something the CLI (often driven by an agent) did, shown as a toast in the app.
struct Action {
    ClientInfo by;
    std::string description;
    friend bool operator==(const Action&, const Action&) = default;
};

// The daemon's online state changed.
struct Online {
    bool online = false;
    friend bool operator==(const Online&, const Online&) = default;
};

// The daemon is shutting down.
struct DaemonStopping {
    friend bool operator==(const DaemonStopping&, const DaemonStopping&) = default;
};

// The variants whose data is an object of their own are declared like records, so their fields read, write and describe
// by the same rules; they are described inside `Event`, never as named types.
constexpr auto json_declaration(std::type_identity<SiteRemoved>) {
    return json::record<SiteRemoved>(module_path, "Event::SiteRemoved", "", json::field("id", &SiteRemoved::id));
}
constexpr auto json_declaration(std::type_identity<Action>) {
    return json::record<Action>(module_path, "Event::Action", "", json::field("by", &Action::by),
                                json::field("description", &Action::description));
}
constexpr auto json_declaration(std::type_identity<Online>) {
    return json::record<Online>(module_path, "Event::Online", "", json::field("online", &Online::online));
}

}  // namespace event

// In the declared order, which is the order of the type description and of the wire names in the reader's messages.
using EventVariant = std::variant<event::SiteChanged, event::SiteRemoved, event::Log, event::DownloadProgress,
                                  event::CloudflaredChanged, event::KeysChanged, event::SettingsChanged,
                                  event::LocalCaChanged, event::Action, event::Online, event::DaemonStopping>;

// One push event of the daemon: exactly one of the variants above.
struct Event : EventVariant {
    using EventVariant::EventVariant;
    using EventVariant::operator=;

    [[nodiscard]] const EventVariant& variant() const noexcept { return *this; }
    friend bool operator==(const Event& a, const Event& b) { return a.variant() == b.variant(); }
};

// The wire name of the variant an event holds ("site_changed", "keys_changed", ...).
[[nodiscard]] std::string_view event_wire_name(const Event& event) noexcept;

}  // namespace rulvo_rpc::types

namespace rulvo_rpc::json {

template <class T>
struct Codec;

// The adjacently tagged form has a reader of its own; see event.cpp.
template <>
struct Codec<types::Event> {
    template <class Src>
    static bool read(Src& src, types::Event& out);
    static void write(std::string& out, const types::Event& value);
    static TypeRef describe(TypeRegistry& registry);
};

}  // namespace rulvo_rpc::json
