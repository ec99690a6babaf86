/*
 * Reads and writes the Event variant as JSON with a "type" tag and a "data" payload. Reading
 * accepts either an object with the two keys in either order or a two-element array of tag then
 * data. In the object form, data that comes before its tag is held as a Held tree and replayed
 * once the tag names the alternative. Writing always produces the object form. Each alternative
 * has one of three shapes, chosen at compile time: a record carried in a data member, a unit with
 * no payload, or a struct read field by field. describe registers the same shapes in a
 * TypeRegistry.
 */
#include "rulvo_rpc/types/event.hpp"

#include "rulvo_rpc/json/codec.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

namespace rulvo_rpc::json {

namespace {

using types::Event;
using types::EventVariant;
namespace ev = types::event;

constexpr std::size_t variant_count = std::variant_size_v<EventVariant>;

// Wire names and declared names, in the order of the variant.
constexpr std::array<std::string_view, variant_count> wire_names = {"site_changed",
                                                                    "site_removed",
                                                                    "log",
                                                                    "download_progress",
                                                                    "cloudflared_changed",
                                                                    "keys_changed",
                                                                    "settings_changed",
                                                                    "local_ca_changed",
                                                                    "action",
                                                                    "online",
                                                                    "daemon_stopping"};
// Both tables are indexed by the variant's index, so a new alternative needs its names at the same
// position in each. A longer list fails to compile; a shorter one leaves empty names.
constexpr std::array<std::string_view, variant_count> variant_names = {
    "SiteChanged",     "SiteRemoved",    "Log",    "DownloadProgress", "CloudflaredChanged", "KeysChanged",
    "SettingsChanged", "LocalCaChanged", "Action", "Online",           "DaemonStopping"};

constexpr std::string_view event_expecting = "adjacently tagged enum Event";
constexpr std::string_view tag_key = "type";
constexpr std::string_view content_key = "data";

// An alternative with a data member is a wrapper: its payload is the data member's own JSON, not
// an object around it.
template <class A>
concept CarriesRecord = requires(A a) {
    a.data;
};
// An empty type carries no payload.
template <class A>
concept IsUnit = std::is_empty_v<A>;

template <class A, std::size_t I = 0>
constexpr std::size_t index_of() {
    if constexpr (std::is_same_v<A, std::variant_alternative_t<I, EventVariant>>) {
        return I;
    } else {
        return index_of<A, I + 1>();
    }
}

// A unit variant's data is absent or null. Anything else is refused; a container is skipped first so that the message
// stands after it.
template <class Src>
bool refuse_unit_data(Src& src, std::string_view expecting) {
    switch (src.peek()) {
    case Token::object:
        // fail_here runs only if the skip succeeded; if skipping fails, that failure stands
        // instead. Either way the result is false.
        return src.skip_value() && src.fail_here(invalid_type_message(ValueDescription::map(), expecting));
    case Token::array:
        return src.skip_value() && src.fail_here(invalid_type_message(ValueDescription::sequence(), expecting));
    default: return src.invalid_type(expecting);
    }
}

// For a unit alternative, null is accepted, and {} fails as a map against "unit variant Event::"
// plus its name from variant_names.
template <class Src, class A>
bool read_payload(Src& src, A& out) {
    constexpr std::size_t index = index_of<A>();
    if constexpr (CarriesRecord<A>) {
        return Codec<decltype(out.data)>::read(src, out.data);
    } else if constexpr (IsUnit<A>) {
        if (src.peek() == Token::null) return src.read_null();
        return refuse_unit_data(src, fmt::format("unit variant Event::{}", variant_names[index]));
    } else {
        // A struct variant takes only the object form.
        if (src.peek() != Token::object)
            return src.invalid_type(fmt::format("struct variant Event::{}", variant_names[index]));
        return Codec<A>::read_object(src, out);
    }
}

template <class Src, std::size_t I>
bool read_alternative(Src& src, Event& out) {
    // Reads into a fresh value and moves it into out only on success, so a failed read leaves out
    // unchanged.
    std::variant_alternative_t<I, EventVariant> value{};
    if (!read_payload(src, value)) return false;
    out = std::move(value);
    return true;
}

// Reads the data of the variant at `index` into `out`.
template <class Src>
bool read_data(Src& src, std::size_t index, Event& out) {
    // Builds one reader per alternative, once. index must be below variant_count, which read_tag
    // guarantees.
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(Src&, Event&), variant_count>{&read_alternative<Src, I>...};
    }
    (std::make_index_sequence<variant_count>{});
    return readers[index](src, out);
}

// The tag is a JSON string holding one of the wire names; no other form.
template <class Src>
bool read_tag(Src& src, std::size_t& index) {
    // The match is exact and case-sensitive; any other string fails with a message listing every
    // wire name.
    if (src.peek() != Token::string) return src.invalid_type("variant identifier");
    std::string_view text;
    if (!src.read_str(text, "variant identifier")) return false;
    for (std::size_t i = 0; i < variant_count; ++i) {
        if (wire_names[i] == text) {
            index = i;
            return true;
        }
    }
    return src.fail_here(unknown_variant_message(text, wire_names));
}

// Only these two alternatives may omit "data" in the object form.
bool is_unit(std::size_t index) {
    return index == index_of<ev::KeysChanged>() || index == index_of<ev::DaemonStopping>();
}

// Records the message through fail_later, then calls fix_in_object, as every failing exit inside
// read_keyed does.
template <class Src>
bool fail_in_object(Src& src, std::string message) {
    src.fail_later(std::move(message));
    src.fix_in_object();
    return false;
}

template <class Src>
bool read_keyed(Src& src, Event& out) {
    if (!src.begin_object()) return false;
    std::optional<std::size_t> tag;
    bool data_read = false;
    // Data that came before the tag is held until the tag says how to read it.
    std::optional<Held> held;
    // Keys may come in any order; keys other than the tag and content keys are skipped along with
    // their values.
    for (;;) {
        std::string_view key;
        const Next next = src.next_key(key);
        if (next == Next::failed) {
            src.fix_in_object();
            return false;
        }
        if (next == Next::end) break;
        if (key == tag_key) {
            // A second tag key fails as a duplicate even if it names the same variant.
            if (tag) return fail_in_object(src, duplicate_field_message(tag_key));
            std::size_t index = 0;
            if (!src.enter_value() || !read_tag(src, index)) {
                src.fix_in_object();
                return false;
            }
            tag = index;
            // For {"data":{...},"type":"log"}, the data was stored as Held at the first key and is
            // read here through a HeldSource; any error message it produces is passed on to src.
            if (held) {
                HeldSource held_src(*held);
                if (!read_data(held_src, index, out)) return fail_in_object(src, held_src.error().message);
                held.reset();
                data_read = true;
            }
        } else if (key == content_key) {
            // A second data key is a duplicate whether the first one was already read or is still
            // held.
            if (data_read || held) return fail_in_object(src, duplicate_field_message(content_key));
            if (!src.enter_value()) {
                src.fix_in_object();
                return false;
            }
            if (tag) {
                if (!read_data(src, *tag, out)) {
                    src.fix_in_object();
                    return false;
                }
                data_read = true;
            } else {
                held.emplace();
                if (!src.read_held(*held)) {
                    src.fix_in_object();
                    return false;
                }
            }
        } else if (!src.enter_value() || !src.skip_value()) {
            src.fix_in_object();
            return false;
        }
    }
    // A missing data key is accepted only for unit alternatives, which are then assigned
    // explicitly because out was never set.
    if (!tag) return src.fail_here(missing_field_message(tag_key));
    if (!data_read) {
        if (!is_unit(*tag)) return src.fail_here(missing_field_message(content_key));
        if (*tag == index_of<ev::KeysChanged>()) {
            out = ev::KeysChanged{};
        } else {
            out = ev::DaemonStopping{};
        }
    }
    return true;
}

// The positional form: the tag, then the data (null for a unit variant).
template <class Src>
bool read_positional(Src& src, Event& out) {
    // ["log", {...}] reads the tag and then the data. ["log"] fails with length 1, and a third
    // element fails in end_fixed_array.
    if (!src.begin_array()) return false;
    std::size_t index = 0;
    for (std::size_t position = 0; position < 2; ++position) {
        const Next next = src.next_element();
        if (next == Next::failed) {
            src.fix_in_array();
            return false;
        }
        if (next == Next::end) return src.fail_here(invalid_length_message(position, event_expecting));
        if (!(position == 0 ? read_tag(src, index) : read_data(src, index, out))) {
            src.fix_in_array();
            return false;
        }
    }
    return src.end_fixed_array(2);
}

}  // namespace

// Dispatches on the first token; any other token fails as a type mismatch against event_expecting.
template <class Src>
bool Codec<types::Event>::read(Src& src, types::Event& out) {
    switch (src.peek()) {
    case Token::object: return read_keyed(src, out);
    case Token::array: return read_positional(src, out);
    default: return src.invalid_type(event_expecting);
    }
}

// The reader template is defined here, so these three sources are the only ones that can call it.
template bool Codec<types::Event>::read<TextSource>(TextSource&, types::Event&);
template bool Codec<types::Event>::read<ValueSource>(ValueSource&, types::Event&);
template bool Codec<types::Event>::read<HeldSource>(HeldSource&, types::Event&);

// Output looks like {"type":"log","data":...}, and a unit alternative writes only the tag. Wire
// names are appended without escaping.
void Codec<types::Event>::write(std::string& out, const types::Event& value) {
    out.append(R"({"type":")");
    out.append(wire_names[value.index()]);
    out.push_back('"');
    std::visit(
        [&]<class A>(const A& variant) {
            if constexpr (IsUnit<A>) {
                // No "data" key at all, not even null.
            } else if constexpr (CarriesRecord<A>) {
                out.append(R"(,"data":)");
                Codec<decltype(variant.data)>::write(out, variant.data);
            } else {
                out.append(R"(,"data":)");
                Codec<A>::write(out, variant);
            }
        },
        value.variant());
    out.push_back('}');
}

TypeRef Codec<types::Event>::describe(TypeRegistry& registry) {
    TypeDescription description = detail::enum_description(types::module_path, "Event", "");
    const std::string path = description.full_path();
    if (registry.contains(path)) return TypeRef::named(path);
    registry.reserve(path);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto one = [&]<class A>(std::type_identity<A>, std::size_t index) {
            VariantDescription variant;
            variant.name = std::string(variant_names[index]);
            // Same three shapes as read_payload: unit; unnamed, with the data member's type as its
            // one field; or named, with the declared fields.
            if constexpr (IsUnit<A>) {
                variant.shape = VariantDescription::Shape::unit;
            } else if constexpr (CarriesRecord<A>) {
                variant.shape = VariantDescription::Shape::unnamed;
                FieldDescription field;
                field.type = Codec<decltype(A::data)>::describe(registry);
                variant.fields.push_back(std::move(field));
            } else {
                variant.shape = VariantDescription::Shape::named;
                std::apply(
                    [&](const auto&... f) { (variant.fields.push_back(detail::field_description(f, registry)), ...); },
                    declaration<A>.fields);
            }
            if constexpr (std::is_same_v<A, ev::Action>)
                variant.doc =
                    stored_doc("Something the CLI (often driven by an agent) did, shown as a toast in the app.");
            description.variants.push_back(std::move(variant));
        };
        (one(std::type_identity<std::variant_alternative_t<I, EventVariant>>{}, I), ...);
    }
    (std::make_index_sequence<variant_count>{});
    // The tag and content attributes record the "type" and "data" keys used on the wire.
    detail::add_case_markers(description);
    description.attributes.push_back({ContainerAttribute::Kind::tag, std::string(tag_key)});
    description.attributes.push_back({ContainerAttribute::Kind::content, std::string(content_key)});
    registry.set(std::move(description));
    return TypeRef::named(path);
}

}  // namespace rulvo_rpc::json

namespace rulvo_rpc::types {

// Uses the same table as the writer, so the name matches the "type" value that is written.
std::string_view event_wire_name(const Event& event) noexcept { return json::wire_names[event.index()]; }

}  // namespace rulvo_rpc::types

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::Event);
