// The daemon's push event.

#include "types_support.hpp"

#include <variant>

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tests the push event, a tagged choice among eleven kinds. Its written form is an object with a
// type string and, for kinds that carry a record, a data value. The variants table pairs each type
// string with sample data and the position of its kind in Event. keyed builds the written text
// from a row, and EveryVariantInEveryForm reads each row as keyed text, a data-first object, a
// positional pair and a text spread over several lines. Further tests pin the writer's output, the
// accepted variations, the error messages on the text and value roads, and the use of Event as a
// variant value.
struct VariantCase {
    std::string_view wire;
    std::string_view data;  // empty for the two variants without data
    std::size_t index;
};

// Rows run in index order from 0 to 10, and each index must match the kind's position in Event,
// checked through index(). Reordering Event's alternatives therefore means reordering this table
// too.
constexpr VariantCase variants[] = {
    {"site_changed",
     R"({"id":"shop","kind":"local","address":"shop.local","urls":["https://shop.local"],"target":"3000","status":"running",)"
     R"("enabled":true,"auto_start":true,"started_at":"2025-06-01T07:00:00Z","started_by":{"kind":"desktop"},"requests":12})",
     0},
    {"site_removed", R"({"id":"shop"})", 1},
    {"log", R"({"at":"2025-06-01T07:00:00.001Z","level":"info","source":"shop","message":"GET / 200"})", 2},
    {"download_progress", R"({"downloaded":512,"total":2048})", 3},
    {"cloudflared_changed", R"({"source":"managed","path":"/c","version":"2025.4.0","below_minimum":false})", 4},
    {"keys_changed", "", 5},
    {"settings_changed",
     R"({"notify_on_down":true,"use_system_cloudflared":false,"cloudflared_path":"/c","usage_counts":false,"auto_install_updates":true})",
     6},
    {"local_ca_changed", R"({"created":true,"trusted":false,"lan_ip":"10.0.0.2"})", 7},
    {"action", R"({"by":{"kind":"cli","name":"claude"},"description":"Started shop.local"})", 8},
    {"online", R"({"online":false})", 9},
    {"daemon_stopping", "", 10},
};

// The names appear in the same order as the table rows, which is how the unknown-variant message
// lists them.
constexpr std::string_view all_wire_names =
    "expected one of `site_changed`, `site_removed`, `log`, `download_progress`, `cloudflared_changed`, "
    "`keys_changed`, "
    "`settings_changed`, `local_ca_changed`, `action`, `online`, `daemon_stopping`";

// keyed gives the written form: for the online row it yields
// {"type":"online","data":{"online":false}}, for keys_changed just the type.
std::string keyed(const VariantCase& v) {
    // Empty data marks a unit variant, whose written form has no data key at all.
    if (v.data.empty()) return R"({"type":")" + std::string(v.wire) + R"("})";
    return R"({"type":")" + std::string(v.wire) + R"(","data":)" + std::string(v.data) + "}";
}

TEST(PushEvent, EveryVariantInEveryForm) {
    for (const auto& v : variants) {
        // SCOPED_TRACE labels any failure with the row's type string.
        SCOPED_TRACE(std::string(v.wire));
        const std::string canonical = keyed(v);
        // Unit variants get a literal null so every other form still has a data slot; null data
        // reads back as no data.
        const std::string data = v.data.empty() ? "null" : std::string(v.data);
        const std::string data_first = R"({"data":)" + data + R"(,"type":")" + std::string(v.wire) + R"("})";
        // The positional form is a two-element array, type first and data second.
        const std::string positional = R"([")" + std::string(v.wire) + R"(",)" + data + "]";
        // Leading and trailing spaces, spaces around colons and commas, and newlines check that
        // layout does not matter.
        const std::string spaced = " {\n  \"type\" : \"" + std::string(v.wire) + "\" ,\n  \"data\" : " + data + "\n}\n";

        const auto event = json::read_text<Event>(canonical);
        // read_text yields a result that tests false on failure and carries the error, which is
        // printed here so a failing row shows why.
        ASSERT_TRUE(event) << event.error().to_string();
        EXPECT_EQ(event->index(), v.index);
        // event_wire_name must return the same type string the reader accepted.
        EXPECT_EQ(event_wire_name(*event), v.wire);
        // Writing must rebuild the canonical text exactly, so data keys come out in declared order
        // and absent optional fields stay absent.
        EXPECT_EQ(json::to_json(*event), canonical);
        // Data before type, the positional form and a spread-out text all read to the same event.
        for (const auto& text : {data_first, positional, spaced}) {
            // Each form must produce the same canonical text, not just the same kind.
            expect_rewrite<Event>(text, canonical);
        }
    }
}

// Events built in code are written directly; in the action case a client with no name writes only
// its kind.
TEST(PushEvent, WriterForms) {
    EXPECT_EQ(json::to_json(Event{event::KeysChanged{}}), R"({"type":"keys_changed"})");
    EXPECT_EQ(json::to_json(Event{event::DaemonStopping{}}), R"({"type":"daemon_stopping"})");
    EXPECT_EQ(json::to_json(Event{event::SiteRemoved{"shop"}}), R"({"type":"site_removed","data":{"id":"shop"}})");
    EXPECT_EQ(json::to_json(Event{event::Online{true}}), R"({"type":"online","data":{"online":true}})");
    EXPECT_EQ(json::to_json(Event{event::Action{ClientInfo{ClientKind::Daemon, std::nullopt}, "x"}}),
              R"({"type":"action","data":{"by":{"kind":"daemon"},"description":"x"}})");
    // Settings defaults hold for the event's data in either key order.
    constexpr std::string_view settings_written =
        R"({"type":"settings_changed","data":{"notify_on_down":true,"use_system_cloudflared":true,"usage_counts":true,"auto_install_updates":false}})";
    expect_rewrite<Event>(R"({"type":"settings_changed","data":{"notify_on_down":true,"use_system_cloudflared":true}})",
                          settings_written);
    // Data that arrives before the type must still receive the Settings defaults and give the same
    // text.
    expect_rewrite<Event>(R"({"data":{"notify_on_down":true,"use_system_cloudflared":true},"type":"settings_changed"})",
                          settings_written);
}

TEST(PushEvent, AcceptedVariations) {
    // Each pair is an input and the text it must be written as.
    const std::pair<std::string_view, std::string_view> cases[] = {
        // Unit variants: no data, null data in either order.
        {R"({"type":"keys_changed"})", R"({"type":"keys_changed"})"},
        {R"({"type":"keys_changed","data":null})", R"({"type":"keys_changed"})"},
        {R"({"data":null,"type":"keys_changed"})", R"({"type":"keys_changed"})"},
        {R"(["keys_changed",null])", R"({"type":"keys_changed"})"},
        {R"({"data":null,"type":"daemon_stopping"})", R"({"type":"daemon_stopping"})"},
        // Keys other than type and data, before, between or after them, are ignored.
        {R"({"seq":1,"type":"online","x":[{"y":null}],"data":{"online":true},"z":"w"})",
         R"({"type":"online","data":{"online":true}})"},
        {R"({"seq":1,"data":{"online":true},"x":{},"type":"online","z":false})",
         R"({"type":"online","data":{"online":true}})"},
        {R"({"type":"site_removed","data":{"id":"x","reason":"deleted"}})",
         R"({"type":"site_removed","data":{"id":"x"}})"},
        {R"(["site_removed",{"id":"x"}])", R"({"type":"site_removed","data":{"id":"x"}})"},
        // Keys the daemon sent that no record knows are gone from what the front end receives; keys come in declared
        // order.
        {R"({"data":{"description":"d","by":{"name":"n","kind":"cli","pid":9},"ts":1},"type":"action"})",
         R"({"type":"action","data":{"by":{"kind":"cli","name":"n"},"description":"d"}})"},
        {R"({"type":"log","data":{"message":"m","source":"s","level":"debug","at":"2025-06-01T09:00:00+02:00","span":"x"}})",
         R"({"type":"log","data":{"at":"2025-06-01T07:00:00Z","level":"debug","source":"s","message":"m"}})"},
    };
    // The log case shows the time being normalised to UTC: 09:00 at +02:00 is written as 07:00
    // with Z, and the unknown span key is dropped.
    for (const auto& [input, output] : cases) expect_rewrite<Event>(input, output);
}

TEST(PushEvent, TextErrors) {
    // Record variants refuse null data, while unit variants accept only null. A struct variant
    // refuses an array as data even though the whole event reads from an array. A missing type is
    // reported at the closing brace, a repeated key at the end of its second occurrence, and empty
    // input at column 0. A one-element positional array fails even for unit variants, so the data
    // slot is always required there.
    expect_text_errors<Event>({
        // Unit variants refuse any data but null.
        {R"({"type":"keys_changed","data":{}})",
         "invalid type: map, expected unit variant Event::KeysChanged at line 1 column 32"},
        {R"({"data":{},"type":"keys_changed"})",
         "invalid type: map, expected unit variant Event::KeysChanged at line 1 column 33"},
        {R"({"type":"daemon_stopping","data":false})",
         "invalid type: boolean `false`, expected unit variant Event::DaemonStopping at line 1 column 38"},
        {R"(["daemon_stopping",[]])",
         "invalid type: sequence, expected unit variant Event::DaemonStopping at line 1 column 21"},
        // Record variants need their data.
        {R"({"type":"site_changed"})", "missing field `data` at line 1 column 23"},
        {R"({"type":"site_changed","data":null})", "invalid type: null, expected struct Site at line 1 column 34"},
        {R"({"data":null,"type":"site_changed"})", "invalid type: null, expected struct Site at line 1 column 35"},
        // Struct variants take only an object.
        {R"({"type":"site_removed","data":["x"]})",
         "invalid type: sequence, expected struct variant Event::SiteRemoved at line 1 column 30"},
        {R"({"type":"site_removed","data":{}})", "missing field `id` at line 1 column 32"},
        {R"({"type":"site_removed","data":{"id":5}})",
         "invalid type: integer `5`, expected a string at line 1 column 37"},
        {R"({"data":{"id":5},"type":"site_removed"})",
         "invalid type: integer `5`, expected a string at line 1 column 39"},
        {R"({"type":"online","data":{"online":"yes"}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
        {R"({"type":"online","data":"yes"})",
         "invalid type: string \"yes\", expected struct variant Event::Online at line 1 column 29"},
        {R"({"type":"action","data":{}})", "missing field `by` at line 1 column 26"},
        {R"({"type":"action","data":{"by":{"kind":"cli"}}})", "missing field `description` at line 1 column 45"},
        {R"({"type":"action","data":{"by":{"kind":"bot"},"description":"d"}})",
         "unknown variant `bot`, expected one of `desktop`, `cli`, `daemon` at line 1 column 43"},
        {R"({"type":"online","data":{"online":true,"online":false}})", "duplicate field `online` at line 1 column 47"},
        // Repeated tag or data.
        {R"({"data":null,"data":null,"type":"keys_changed"})", "duplicate field `data` at line 1 column 19"},
        {R"({"type":"keys_changed","type":"keys_changed"})", "duplicate field `type` at line 1 column 29"},
        {R"({"type":"online","data":{"online":true},"type":"online"})", "duplicate field `type` at line 1 column 46"},
        {R"({"data":{"online":true},"type":"online","type":"online"})", "duplicate field `type` at line 1 column 46"},
        {R"({"type":"online","data":{"online":true},"data":{"online":true}})",
         "duplicate field `data` at line 1 column 46"},
        // No tag.
        {"{}", "missing field `type` at line 1 column 2"},
        {R"({"data":{"id":"x"}})", "missing field `type` at line 1 column 19"},
        {R"({"seq":1})", "missing field `type` at line 1 column 9"},
        // Tags that are not wire names.
        {R"({"type":"site_created","data":{}})",
         "unknown variant `site_created`, " + std::string(all_wire_names) + " at line 1 column 22"},
        {R"({"type":"KeysChanged"})",
         "unknown variant `KeysChanged`, " + std::string(all_wire_names) + " at line 1 column 21"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {R"({"type":{"keys_changed":null}})", "invalid type: map, expected variant identifier at line 1 column 8"},
        // Positional forms.
        {"[]", "invalid length 0, expected adjacently tagged enum Event at line 1 column 2"},
        {R"(["keys_changed"])", "invalid length 1, expected adjacently tagged enum Event at line 1 column 16"},
        {R"(["site_removed"])", "invalid length 1, expected adjacently tagged enum Event at line 1 column 16"},
        {R"(["keys_changed",null,null])", "trailing characters at line 1 column 22"},
        {R"(["nope",null])", "unknown variant `nope`, " + std::string(all_wire_names) + " at line 1 column 7"},
        // Other top-level values.
        {R"("keys_changed")",
         "invalid type: string \"keys_changed\", expected adjacently tagged enum Event at line 1 column 14"},
        {"null", "invalid type: null, expected adjacently tagged enum Event at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"type":"keys_changed"} {})", "trailing characters at line 1 column 25"},
    });
}

TEST(PushEvent, ValueRoadErrors) {
    // Without positions, an extra third positional element is counted as invalid length 3 instead
    // of reported as trailing characters.
    expect_value_errors<Event>({
        {R"({"data":{},"type":"keys_changed"})", "invalid type: map, expected unit variant Event::KeysChanged"},
        {R"({"type":"site_changed"})", "missing field `data`"},
        {R"({"type":"gone"})", "unknown variant `gone`, " + std::string(all_wire_names)},
        {R"(["keys_changed"])", "invalid length 1, expected adjacently tagged enum Event"},
        {R"(["keys_changed",null,1])", "invalid length 3, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected adjacently tagged enum Event"},
    });
}

// Event converts implicitly from any alternative. It works with std::get and std::get_if directly
// and with std::visit through variant(). Equality compares the held alternative and its fields.
TEST(PushEvent, HoldsVariantsAsPlainValues) {
    Event event = event::Online{true};
    ASSERT_NE(std::get_if<event::Online>(&event), nullptr);
    EXPECT_TRUE(std::get<event::Online>(event).online);
    const std::string_view name = std::visit(
        [](const auto& v) -> std::string_view {
            // if constexpr picks the branch per alternative at compile time; for Online it returns
            // before reaching other.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, event::Online>) return "online";
            return "other";
        },
        event.variant());
    EXPECT_EQ(name, "online");
    EXPECT_EQ(event, Event{event::Online{true}});
    EXPECT_NE(event, Event{event::Online{false}});
}

}  // namespace
