/*
 * Checks that json::describe fills a TypeRegistry with descriptions of records and enumerations.
 * For each described type the test verifies its name, module path, doc text, container attributes,
 * fields or variants. Types referred to by fields are registered too, in the order they are first
 * met, and describing a type a second time adds nothing.
 */
#include "fixture_records.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/codec.hpp"
#include "rulvo_rpc/types/client_info.hpp"

#include <gtest/gtest.h>

namespace {

namespace json = rulvo_rpc::json;
using json::ContainerAttribute;
using json::FieldMarker;
using json::TypeRef;

// Both rename directions are snake_case; this is the attribute list expected on the renamed
// records and enumerations below.
const std::vector<ContainerAttribute> snake_case = {{ContainerAttribute::Kind::rename_all_serialize, "snake_case"},
                                                    {ContainerAttribute::Kind::rename_all_deserialize, "snake_case"}};
// Compared as a whole vector, so the order of these three markers matters.
const std::vector<FieldMarker> optional_markers = {FieldMarker::defaulted, FieldMarker::skip_if_empty,
                                                   FieldMarker::nullable};

TEST(TypeDescriptions, RecordFieldsCarryTypesDocsAndMarkers) {
    json::TypeRegistry registry;
    // Returns a reference by full path rather than the description itself; the description is then
    // looked up in the registry.
    EXPECT_EQ(json::describe<fixture::Sample>(registry), TypeRef::named("fixture::types::Sample"));

    const auto* sample = registry.find("fixture::types::Sample");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->name, "Sample");
    EXPECT_EQ(sample->module_path, "fixture::types");
    // Doc text keeps the leading space of each source line and is compared exactly.
    EXPECT_EQ(sample->doc, " A sample record.");
    EXPECT_EQ(sample->attributes, snake_case);

    const struct {
        std::string key;
        TypeRef type;
        std::string doc;
        std::vector<FieldMarker> markers;
    } expected[] = {
        {"id", TypeRef::of(json::Primitive::string), " Its id.", {}},
        {"port", TypeRef::of(json::Primitive::u16), "", {}},
        {"note", TypeRef::nullable(TypeRef::of(json::Primitive::string)), " A note.", optional_markers},
        {"items", TypeRef::list(TypeRef::named("fixture::types::Inner")), "", {}},
        {"flag", TypeRef::of(json::Primitive::boolean), "", {FieldMarker::defaulted}},
        {"enabled", TypeRef::of(json::Primitive::boolean), "", {FieldMarker::defaulted}},
        {"count", TypeRef::of(json::Primitive::u32), "", {FieldMarker::defaulted}},
        {"total", TypeRef::of(json::Primitive::u64), "", {FieldMarker::defaulted}},
        {"color", TypeRef::nullable(TypeRef::named("fixture::types::Color")), "", optional_markers},
        {"at", TypeRef::nullable(TypeRef::date_time()), "", optional_markers},
        {"path", TypeRef::nullable(TypeRef::of(json::Primitive::string)), "", optional_markers},
    };
    // Checking the count first keeps the indexed loop from reading past the expected table.
    ASSERT_EQ(sample->fields.size(), std::size(expected));
    for (std::size_t i = 0; i < sample->fields.size(); ++i) {
        const auto& field = sample->fields[i];
        EXPECT_EQ(field.key, expected[i].key);
        EXPECT_EQ(field.type, expected[i].type) << field.key;
        EXPECT_EQ(field.doc, expected[i].doc) << field.key;
        EXPECT_EQ(field.markers, expected[i].markers) << field.key;
        // Holds for every field, even the nullable ones that carry optional_markers.
        EXPECT_FALSE(field.optional);
    }

    // Referred types are registered once, in the order first met.
    std::vector<std::string> paths;
    // all() yields the types in the order they were registered.
    for (const auto* t : registry.all()) paths.push_back(t->full_path());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"fixture::types::Sample", "fixture::types::Inner", "fixture::types::Color"}));
    // Inner is already registered, so describing it again leaves the count at 3.
    json::describe<fixture::Inner>(registry);
    EXPECT_EQ(registry.all().size(), 3u);
}

TEST(TypeDescriptions, EnumerationsListTheirValuesUnderDeclaredNames) {
    json::TypeRegistry registry;
    json::describe<fixture::Color>(registry);
    const auto* color = registry.find("fixture::types::Color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, json::TypeDescription::Kind::enumeration);
    // Multi-line docs are joined with a newline, and each line keeps its leading space.
    EXPECT_EQ(color->doc, " A colour.\n Second line.");
    ASSERT_EQ(color->variants.size(), 3u);
    EXPECT_EQ(color->variants[0].name, "Red");
    EXPECT_EQ(color->variants[0].doc, " Warm.");
    EXPECT_EQ(color->variants[1].name, "DarkBlue");
    EXPECT_EQ(color->variants[1].shape, json::VariantDescription::Shape::unit);
    EXPECT_EQ(color->attributes, snake_case);
}

TEST(TypeDescriptions, ErrorRecordAndClientIdentity) {
    json::TypeRegistry registry;
    json::describe<rulvo_rpc::error::TunnelError>(registry);
    json::describe<rulvo_rpc::types::ClientInfo>(registry);

    const auto* error = registry.find("rulvo_rpc::error::TunnelError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->doc, " The one error type every daemon method returns.");
    EXPECT_TRUE(error->attributes.empty());
    // Four fields; index 3 is the one expected to carry optional_markers.
    ASSERT_EQ(error->fields.size(), 4u);
    EXPECT_EQ(error->fields[0].type, TypeRef::named("rulvo_rpc::error::ErrorCode"));
    EXPECT_EQ(error->fields[2].doc, " Next action for a person, for example `rulvo keys add`.");
    EXPECT_EQ(error->fields[3].markers, optional_markers);

    const auto* code = registry.find("rulvo_rpc::error::ErrorCode");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->doc,
              " Stable machine-readable error codes. Shared by the CLI (`--json`, exit codes), MCP tool\n"
              " results and the desktop app. Codes are only ever added.");
    // The variant count and the name of the last variant are both pinned, so a change to the list
    // shows up here.
    EXPECT_EQ(code->variants.size(), 15u);
    EXPECT_EQ(code->variants.back().name, "Internal");
    EXPECT_EQ(code->attributes, snake_case);

    const auto* client = registry.find("rulvo_rpc::types::ClientInfo");
    ASSERT_NE(client, nullptr);
    // A type with no doc comment gives an empty string, not a missing value.
    EXPECT_EQ(client->doc, "");
    EXPECT_EQ(client->fields[1].doc, " Free-form caller label, for example the agent named in `RULVO_CLIENT`.");
    // ClientKind is never described directly here, so it must have been registered while
    // describing one of the two types above.
    EXPECT_NE(registry.find("rulvo_rpc::types::ClientKind"), nullptr);
}

}  // namespace
