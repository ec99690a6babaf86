/*
 * Hand-written JSON codecs for the connection record and the relayed event. write appends text
 * straight to an output string, and describe registers a named type description once per path, so
 * later calls return only a reference. The explicit instantiations at the end tie the generic
 * write and describe templates to these codecs.
 */
#include "daemon/payloads.hpp"

#include "rulvo_rpc/json/codec.hpp"

namespace rulvo_rpc::json {

using rulvo_desktop_lib::daemon::DaemonConnection;
using rulvo_desktop_lib::daemon::DaemonEvent;

void Codec<DaemonConnection>::write(std::string& out, const DaemonConnection& value) {
    // Appended piece by piece: the literal key text, then each member through its own codec, so a
    // down link with no reason comes out as {"state":"down","error":null}.
    out.append(R"({"state":)");
    Codec<rulvo_desktop_lib::daemon::ConnectionState>::write(out, value.state);
    out.append(R"(,"error":)");
    Codec<std::optional<std::string>>::write(out, value.error);
    out.push_back('}');
}

TypeRef Codec<DaemonConnection>::describe(TypeRegistry& registry) {
    TypeDescription description = detail::record_description(
        rulvo_desktop_lib::daemon::module_path, "DaemonConnection",
        "Connection to the daemon changed. The UI shows the \"Daemon not running\" banner on `down`.");
    const std::string path = description.full_path();
    // Already described: return the name alone, so the record is registered once however many
    // types refer to it.
    if (registry.contains(path)) return TypeRef::named(path);
    // Reserved before the field types are described, and replaced by the finished description at
    // set below.
    registry.reserve(path);
    FieldDescription state;
    state.key = "state";
    state.type = Codec<rulvo_desktop_lib::daemon::ConnectionState>::describe(registry);
    description.fields.push_back(std::move(state));
    // Always written, null when absent: nullable, never skipped.
    FieldDescription error;
    error.key = "error";
    error.type = Codec<std::optional<std::string>>::describe(registry);
    error.markers = {FieldMarker::nullable};
    description.fields.push_back(std::move(error));
    detail::add_case_markers(description);
    registry.set(std::move(description));
    return TypeRef::named(path);
}

void Codec<DaemonEvent>::write(std::string& out, const DaemonEvent& value) {
    // No wrapper object: the output is exactly the event's own JSON.
    Codec<types::Event>::write(out, value.event);
}

TypeRef Codec<DaemonEvent>::describe(TypeRegistry& registry) {
    TypeDescription description = detail::record_description(rulvo_desktop_lib::daemon::module_path, "DaemonEvent",
                                                             "One push event from the daemon's `subscribe_events`.");
    const std::string path = description.full_path();
    if (registry.contains(path)) return TypeRef::named(path);
    registry.reserve(path);
    FieldDescription event;  // unnamed: the bindings show the event itself
    event.type = Codec<types::Event>::describe(registry);
    description.fields.push_back(std::move(event));
    registry.set(std::move(description));
    return TypeRef::named(path);
}

// Explicit instantiations of the generic entry points for both records, compiled here once.
template void write<DaemonConnection>(std::string&, const DaemonConnection&);
template TypeRef describe<DaemonConnection>(TypeRegistry&);
template void write<DaemonEvent>(std::string&, const DaemonEvent&);
template TypeRef describe<DaemonEvent>(TypeRegistry&);

}  // namespace rulvo_rpc::json

RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::daemon::ConnectionState);
RULVO_JSON_INSTANTIATE(rulvo_desktop_lib::daemon::FollowedLog);
