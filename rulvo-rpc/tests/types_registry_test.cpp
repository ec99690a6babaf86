// Type descriptions: every shared type registered once under its full path, with its markers.

#include "types_support.hpp"

#include <set>

namespace {

using namespace types_test;
using json::ContainerAttribute;
using json::FieldMarker;
using json::TypeDescription;
using json::TypeRef;
using json::VariantDescription;

// Checks the type descriptions that describe_all fills into a TypeRegistry: which types are
// registered and under which module path, and their attributes, fields, variants, markers and doc
// text. It also checks that each listed enumeration's wire strings are the snake_case form of its
// value names. The registry is built once and shared by every test here. find and field look
// entries up by path and key and throw when nothing matches, so a missing entry fails the test
// with its name. snake_case is the attribute pair that each shared type but TunnelError starts
// with, serialize before deserialize.
const std::vector<ContainerAttribute> snake_case = {{ContainerAttribute::Kind::rename_all_serialize, "snake_case"},
                                                    {ContainerAttribute::Kind::rename_all_deserialize, "snake_case"}};
// These are the three markers of an optional field, in the order they must appear; vectors are
// compared whole, so order counts.
const std::vector<FieldMarker> optional_markers = {FieldMarker::defaulted, FieldMarker::skip_if_empty,
                                                   FieldMarker::nullable};
const std::vector<FieldMarker> defaulted_marker = {FieldMarker::defaulted};

// Filled on first call through a function-local static, so describe_all runs once however many
// tests ask, and the language makes that initialization thread safe.
const json::TypeRegistry& registry() {
    static const json::TypeRegistry filled = [] {
        json::TypeRegistry r;
        rulvo_rpc::types::describe_all(r);
        return r;
    }();
    return filled;
}

// Throws rather than returning null, so a test reports which path was not registered instead of
// dereferencing nothing.
const TypeDescription& find(std::string_view path) {
    const auto* found = registry().find(path);
    if (!found) throw std::runtime_error("not registered: " + std::string(path));
    return *found;
}

// Linear search by key, where the first match wins if keys repeat; the error names both the key
// and the type.
const json::FieldDescription& field(const TypeDescription& type, std::string_view key) {
    for (const auto& f : type.fields)
        if (f.key == key) return f;
    throw std::runtime_error("no field " + std::string(key) + " in " + type.name);
}

// The 37 names of the types module plus TunnelError and ErrorCode from the error module make 39
// registered types. Each entry is checked for a unique full path, its module, the leading
// snake_case pair, references that resolve, and the markers of its nullable fields.
TEST(TypeRegistry, AllThirtyNineSharedTypesUnderTheirPaths) {
    const std::set<std::string> types_module = {"ClientKind",
                                                "ClientInfo",
                                                "Permission",
                                                "CloudflareAccount",
                                                "CloudflareAccountRef",
                                                "Zone",
                                                "DomainGroup",
                                                "SiteKind",
                                                "SiteStatus",
                                                "TunnelProblem",
                                                "Site",
                                                "CreateSite",
                                                "UpdateSite",
                                                "TargetCheck",
                                                "ListeningPort",
                                                "LogLevel",
                                                "LogLine",
                                                "LogQuery",
                                                "CloudflaredSource",
                                                "CloudflaredInfo",
                                                "DownloadProgress",
                                                "DaemonStatus",
                                                "Settings",
                                                "SignupRequest",
                                                "LocalCa",
                                                "Event",
                                                "AccountHealth",
                                                "ApiKey",
                                                "AddKey",
                                                "RenameKey",
                                                "TokenCheck",
                                                "SkillTarget",
                                                "SkillState",
                                                "AgentSkill",
                                                "CheckStatus",
                                                "DoctorCheck",
                                                "DoctorReport"};
    // Guards the list itself, since a name typed twice would shrink the set and weaken the checks
    // below.
    ASSERT_EQ(types_module.size(), 37u);

    std::set<std::string> registered;
    for (const auto* type : registry().all()) {
        SCOPED_TRACE(type->full_path());
        // insert returns false for a path already present, which flags a type registered twice.
        EXPECT_TRUE(registered.insert(type->full_path()).second) << "registered twice";
        // Only these two names belong to the error module; every other registered name must appear
        // in the list above.
        const bool is_error_module = type->name == "TunnelError" || type->name == "ErrorCode";
        EXPECT_EQ(type->module_path, is_error_module ? "rulvo_rpc::error" : "rulvo_rpc::types");
        if (!is_error_module) {
            EXPECT_TRUE(types_module.contains(type->name));
        }
        // Every shared type but the error record carries the snake_case markers in both directions.
        if (type->name == "TunnelError") {
            EXPECT_TRUE(type->attributes.empty());
        } else {
            // Only the first two attributes are compared, so a type such as Event may carry more
            // after them.
            ASSERT_GE(type->attributes.size(), 2u);
            EXPECT_EQ(std::vector<ContainerAttribute>(type->attributes.begin(), type->attributes.begin() + 2),
                      snake_case);
        }
        // Every reference points at a registered type.
        const auto check_refs = [&](const TypeRef& ref, const auto& self) -> void {
            if (ref.kind == TypeRef::Kind::named) {
                EXPECT_NE(registry().find(ref.path), nullptr) << ref.path;
            }
            for (const auto& argument : ref.arguments) self(argument, self);
        };
        for (const auto& f : type->fields) check_refs(f.type, check_refs);
        for (const auto& v : type->variants)
            for (const auto& f : v.fields) check_refs(f.type, check_refs);
        // No field of the library sets the generator's optional flag; optional fields carry the three markers.
        for (const auto& f : type->fields) {
            EXPECT_FALSE(f.optional);
            // A nullable field must carry defaulted, skip_if_empty and nullable in that order,
            // with is_none as its skip test.
            if (f.type.kind == TypeRef::Kind::nullable) {
                EXPECT_EQ(f.markers, optional_markers) << f.key;
                EXPECT_EQ(f.skip_test, "is_none") << f.key;
            }
        }
    }
    // Counting after the loop catches extra registrations that the per-name checks would not.
    EXPECT_EQ(registered.size(), 39u);
    for (const auto& name : types_module) EXPECT_TRUE(registered.contains("rulvo_rpc::types::" + name)) << name;
    EXPECT_TRUE(registered.contains("rulvo_rpc::error::TunnelError"));
    EXPECT_TRUE(registered.contains("rulvo_rpc::error::ErrorCode"));
}

// Event is written with its variant name under type and its content under data, so its attributes
// extend the snake_case pair with tag and content.
TEST(TypeRegistry, EventIsAdjacentlyTagged) {
    const auto& event = find("rulvo_rpc::types::Event");
    EXPECT_EQ(event.kind, TypeDescription::Kind::enumeration);
    EXPECT_EQ(event.doc, "");
    const std::vector<ContainerAttribute> attributes = {
        {ContainerAttribute::Kind::rename_all_serialize, "snake_case"},
        {ContainerAttribute::Kind::rename_all_deserialize, "snake_case"},
        {ContainerAttribute::Kind::tag, "type"},
        {ContainerAttribute::Kind::content, "data"}};
    EXPECT_EQ(event.attributes, attributes);

    using Shape = VariantDescription::Shape;
    // The expected variants are listed in declared order and compared by index, so reordering the
    // enumeration fails this test. An unnamed variant has one field with an empty key.
    const struct {
        std::string_view name;
        Shape shape;
        std::vector<std::pair<std::string, TypeRef>> fields;
    } expected[] = {
        {"SiteChanged", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::Site")}}},
        {"SiteRemoved", Shape::named, {{"id", TypeRef::of(json::Primitive::string)}}},
        {"Log", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::LogLine")}}},
        {"DownloadProgress", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::DownloadProgress")}}},
        {"CloudflaredChanged", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::CloudflaredInfo")}}},
        {"KeysChanged", Shape::unit, {}},
        {"SettingsChanged", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::Settings")}}},
        {"LocalCaChanged", Shape::unnamed, {{"", TypeRef::named("rulvo_rpc::types::LocalCa")}}},
        {"Action",
         Shape::named,
         {{"by", TypeRef::named("rulvo_rpc::types::ClientInfo")},
          {"description", TypeRef::of(json::Primitive::string)}}},
        {"Online", Shape::named, {{"online", TypeRef::of(json::Primitive::boolean)}}},
        {"DaemonStopping", Shape::unit, {}},
    };
    ASSERT_EQ(event.variants.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& variant = event.variants[i];
        SCOPED_TRACE(variant.name);
        EXPECT_EQ(variant.name, expected[i].name);
        EXPECT_EQ(variant.shape, expected[i].shape);
        // Doc text keeps the leading space of each source line, and only Action has any.
        EXPECT_EQ(variant.doc, variant.name == "Action"
                                   ? " Something the CLI (often driven by an agent) did, shown as a toast in the app."
                                   : "");
        ASSERT_EQ(variant.fields.size(), expected[i].fields.size());
        for (std::size_t j = 0; j < variant.fields.size(); ++j) {
            EXPECT_EQ(variant.fields[j].key, expected[i].fields[j].first);
            EXPECT_EQ(variant.fields[j].type, expected[i].fields[j].second);
            EXPECT_TRUE(variant.fields[j].markers.empty());
            EXPECT_EQ(variant.fields[j].doc, "");
        }
    }
}

// Checks markers, field types and doc text of chosen fields. A doc of several lines joins them
// with a newline, and each line keeps its leading space.
TEST(TypeRegistry, FieldsDocsAndMarkers) {
    // Defaulted fields that are not optional carry the defaulted marker alone.
    const std::pair<std::string_view, std::string_view> defaulted[] = {
        {"rulvo_rpc::types::CloudflareAccount", "missing"},     {"rulvo_rpc::types::Zone", "account_id"},
        {"rulvo_rpc::types::CreateSite", "auto_start"},         {"rulvo_rpc::types::Settings", "usage_counts"},
        {"rulvo_rpc::types::Settings", "auto_install_updates"}, {"rulvo_rpc::types::TokenCheck", "accounts"},
    };
    for (const auto& [path, key] : defaulted)
        EXPECT_EQ(field(find(path), key).markers, defaulted_marker) << path << "." << key;

    const auto& site = find("rulvo_rpc::types::Site");
    // The field count is pinned, so adding a field to Site fails here until this count changes.
    ASSERT_EQ(site.fields.size(), 14u);
    EXPECT_EQ(site.doc, "");
    EXPECT_EQ(field(site, "account").type, TypeRef::nullable(TypeRef::named("rulvo_rpc::types::CloudflareAccountRef")));
    EXPECT_EQ(field(site, "started_at").type, TypeRef::nullable(TypeRef::date_time()));
    EXPECT_EQ(field(site, "requests").type, TypeRef::of(json::Primitive::u64));
    EXPECT_EQ(field(site, "urls").type, TypeRef::list(TypeRef::of(json::Primitive::string)));
    EXPECT_EQ(field(site, "id").doc,
              " Stable id: the hostname for local and domain sites, a generated name for quick ones.");
    // A required field carries no markers at all.
    EXPECT_EQ(field(site, "kind").markers, std::vector<FieldMarker>{});
    EXPECT_EQ(field(find("rulvo_rpc::types::TunnelProblem"), "code").type,
              TypeRef::named("rulvo_rpc::error::ErrorCode"));
    EXPECT_EQ(field(find("rulvo_rpc::types::ListeningPort"), "port").type, TypeRef::of(json::Primitive::u16));
    EXPECT_EQ(field(find("rulvo_rpc::types::LogQuery"), "tail").type,
              TypeRef::nullable(TypeRef::of(json::Primitive::u32)));

    const auto& settings = find("rulvo_rpc::types::Settings");
    EXPECT_EQ(field(settings, "usage_counts").doc,
              " \"Share anonymous usage counts\": at most one ping a day with coarse counters and no\n"
              " identifier. On unless turned off.");
    EXPECT_EQ(field(settings, "auto_install_updates").doc,
              " \"Install updates automatically\" (direct download of the desktop app): download a new\n"
              " version in the background and install it when the app quits. Off unless turned on;\n"
              " otherwise the app only offers updates.");
    EXPECT_EQ(find("rulvo_rpc::types::SignupRequest").doc,
              " The optional product-updates sign-up. Sent only when the person submits the form, never\n with usage "
              "counts.");
    EXPECT_EQ(field(find("rulvo_rpc::types::AddKey"), "token").type, TypeRef::of(json::Primitive::string));
    EXPECT_EQ(field(find("rulvo_rpc::types::AddKey"), "token").doc,
              " Only ever sent to the daemon, stored in the OS keychain, never returned.");

    const auto& target = find("rulvo_rpc::types::SkillTarget");
    EXPECT_EQ(target.doc, " Agent tools that load skills from a folder in the user's home.");
    // Variants are taken by index, so the order of SkillTarget and Permission values matters here.
    ASSERT_EQ(target.variants.size(), 4u);
    EXPECT_EQ(target.variants[1].name, "Codex");
    EXPECT_EQ(target.variants[1].doc, " `~/.agents/skills/rulvo/SKILL.md`, detected by `~/.codex`.");

    const auto& status = find("rulvo_rpc::types::SiteStatus");
    ASSERT_EQ(status.variants.size(), 6u);
    // All six statuses are unit variants, and only AppNotRunning has doc text.
    for (const auto& v : status.variants) {
        EXPECT_EQ(v.shape, VariantDescription::Shape::unit);
        EXPECT_EQ(v.doc, v.name == "AppNotRunning" ? " Connected, but nothing answers on the target." : "") << v.name;
    }
    const auto& permission = find("rulvo_rpc::types::Permission");
    EXPECT_EQ(permission.variants[0].doc, " Account · Cloudflare Tunnel · Edit");
}

// Wire strings are the snake_case form of the declared names, for every enumeration.
template <class E>
void expect_snake_case_wires() {
    // Rebuilds the expected wire string from the value name. Each capital after the first adds an
    // underscore before its lower case form, so AppNotRunning gives app_not_running. Only ASCII
    // capitals change, and each capital in a run gets its own underscore.
    for (const auto& v : json::declaration<E>.values) {
        std::string snake;
        for (const char c : v.name) {
            if (c >= 'A' && c <= 'Z') {
                if (!snake.empty()) snake += '_';
                snake += static_cast<char>(c - 'A' + 'a');
            } else {
                snake += c;
            }
        }
        EXPECT_EQ(v.wire, snake);
    }
}

// Each listed enumeration is checked the same way, including ErrorCode from the error module.
TEST(TypeRegistry, WireStringsAreSnakeCaseNames) {
    using namespace rulvo_rpc::types;
    expect_snake_case_wires<Permission>();
    expect_snake_case_wires<SiteKind>();
    expect_snake_case_wires<SiteStatus>();
    expect_snake_case_wires<LogLevel>();
    expect_snake_case_wires<CloudflaredSource>();
    expect_snake_case_wires<AccountHealth>();
    expect_snake_case_wires<SkillTarget>();
    expect_snake_case_wires<SkillState>();
    expect_snake_case_wires<CheckStatus>();
    expect_snake_case_wires<ClientKind>();
    expect_snake_case_wires<rulvo_rpc::error::ErrorCode>();
}

}  // namespace
