// The command list, the descriptions made from the bodies' signatures, the records the commands answer, and the
// generated TypeScript.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "daemon/payloads.hpp"
#include "desktop/records.hpp"
#include "lib/bindings_ts.hpp"
#include "lib/command_list.hpp"
#include "lib/event_descriptions.hpp"
#include "lib/events.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/codec.hpp"
#include "rulvo_rpc/types.hpp"
#include "updater/records.hpp"

namespace {

namespace json = rulvo_rpc::json;
using json::TypeRef;
using rulvo_desktop_lib::CommandDescription;
using rulvo_desktop_lib::CommandResult;
using Form = CommandResult::Form;

// Shared references for string arguments and for the error type every typed result carries.
const TypeRef text = TypeRef::of(json::Primitive::string);
const TypeRef tunnel_error = TypeRef::named("rulvo_rpc::error::TunnelError");

// Describing the commands also fills the given registry, so checks on the registry afterwards see
// every type the descriptions reach.
std::vector<CommandDescription> describe_all(json::TypeRegistry& registry) {
    return rulvo_desktop_lib::command_descriptions(registry);
}

// Finds a description by its name member; a missing name is reported as a failure that shows the
// name.
const CommandDescription& find(const std::vector<CommandDescription>& all, std::string_view name) {
    const auto it = std::ranges::find(all, name, &CommandDescription::name);
    EXPECT_NE(it, all.end()) << name;
    return *it;
}

// The list holds 50 distinct names, each 4 to 19 characters long and each found again by
// find_command. Index 32 ends the forwarding commands and index 33 starts the application's own.
TEST(CommandList, FiftyDistinctNamesInTheirOrder) {
    const auto names = rulvo_desktop_lib::command_names();
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), "status");
    EXPECT_EQ(names[32], "skill_remove");
    EXPECT_EQ(names[33], "app_edition");
    EXPECT_EQ(names.back(), "update_discard");
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 50u);
    EXPECT_TRUE(rulvo_desktop_lib::check_command_names(names));
    for (const auto name : names) {
        EXPECT_GE(name.size(), 4u);
        EXPECT_LE(name.size(), 19u);
        EXPECT_EQ(rulvo_desktop_lib::find_command(name)->name, name);
    }
}

// Checks which commands run asynchronously, that none is deprecated, and the exact arguments and
// results of a sample set.
TEST(CommandDescriptions, ModesArgumentsAndResultsFollowTheBodies) {
    json::TypeRegistry registry;
    const auto all = describe_all(registry);
    ASSERT_EQ(all.size(), 50u);

    const std::set<std::string> synchronous = {
        "app_edition",      "daemon_connection", "daemon_start", "reveal_daemon_logs", "open_folder",   "logs_unfollow",
        "show_main_window", "quit_app",          "cli_status",   "update_notify",      "update_discard"};
    // Descriptions come back in command-list order, so index i matches command_names()[i].
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, rulvo_desktop_lib::command_names()[i]);
        EXPECT_EQ(all[i].asynchronous, !synchronous.contains(all[i].name)) << all[i].name;
        EXPECT_FALSE(all[i].deprecation.has_value());
        // Every forwarding command can fail with the error record.
        if (i < 33) {
            EXPECT_EQ(all[i].result.form, Form::typed) << all[i].name;
        }
    }

    // Each row holds a name, its described arguments, and its result as form, value type and error
    // type. A {} result is the default-constructed one, for commands that answer nothing and carry
    // no error type.
    const struct {
        std::string name;
        std::vector<rulvo_desktop_lib::CommandArgument> arguments;
        CommandResult result;
    } cases[] = {
        {"status", {}, {Form::typed, TypeRef::named("rulvo_rpc::types::DaemonStatus"), tunnel_error}},
        {"shutdown", {}, {Form::typed, std::nullopt, tunnel_error}},
        {"sites", {}, {Form::typed, TypeRef::list(TypeRef::named("rulvo_rpc::types::Site")), tunnel_error}},
        {"site_update",
         {{"id", text}, {"update", TypeRef::named("rulvo_rpc::types::UpdateSite")}},
         {Form::typed, TypeRef::named("rulvo_rpc::types::Site"), tunnel_error}},
        {"cloudflared_use",
         {{"path", TypeRef::nullable(text)}},
         {Form::typed, TypeRef::named("rulvo_rpc::types::CloudflaredInfo"), tunnel_error}},
        {"key_verify", {{"token", text}}, {Form::typed, TypeRef::named("rulvo_rpc::types::TokenCheck"), tunnel_error}},
        {"skill_text", {}, {Form::typed, text, tunnel_error}},
        {"skill_install",
         {{"target", TypeRef::named("rulvo_rpc::types::SkillTarget")}},
         {Form::typed, TypeRef::named("rulvo_rpc::types::AgentSkill"), tunnel_error}},
        {"app_edition", {}, {Form::plain, TypeRef::named("rulvo_desktop_lib::desktop::Edition"), std::nullopt}},
        {"daemon_connection",
         {},
         {Form::plain, TypeRef::named("rulvo_desktop_lib::daemon::DaemonConnection"), std::nullopt}},
        {"daemon_start", {}, {Form::typed, std::nullopt, tunnel_error}},
        {"open_folder", {{"path", text}}, {Form::typed, std::nullopt, tunnel_error}},
        // The shell-supplied `app` and `daemon` are not described.
        {"logs_follow",
         {{"query", TypeRef::named("rulvo_rpc::types::LogQuery")}},
         {Form::typed, TypeRef::of(json::Primitive::u32), tunnel_error}},
        {"logs_unfollow", {{"follow", TypeRef::of(json::Primitive::u32)}}, {}},
        {"show_main_window", {{"to", TypeRef::nullable(text)}}, {}},
        {"quit_app", {}, {}},
        {"cli_status", {}, {Form::plain, TypeRef::named("rulvo_desktop_lib::desktop::CliInstall"), std::nullopt}},
        {"cli_install", {}, {Form::typed, TypeRef::named("rulvo_desktop_lib::desktop::CliInstall"), tunnel_error}},
        {"update_check",
         {},
         {Form::typed, TypeRef::nullable(TypeRef::named("rulvo_desktop_lib::updater::AvailableUpdate")), tunnel_error}},
        {"update_install", {}, {Form::typed, std::nullopt, tunnel_error}},
        {"update_notify", {{"version", text}}, {}},
        {"update_discard", {}, {}},
    };
    // Only the listed commands are compared in full; the rest were covered by the loop above.
    for (const auto& c : cases) {
        const auto& described = find(all, c.name);
        EXPECT_EQ(described.arguments, c.arguments) << c.name;
        EXPECT_EQ(described.result, c.result) << c.name;
    }

    // key_add and key_replace differ only in their names.
    auto add = find(all, "key_add");
    add.name = "key_replace";
    EXPECT_EQ(add, find(all, "key_replace"));

    // Every named type referred to is in the registry.
    for (const auto* path : {"rulvo_rpc::types::Site", "rulvo_rpc::types::ClientInfo", "rulvo_rpc::error::ErrorCode",
                             "rulvo_desktop_lib::desktop::CliState", "rulvo_desktop_lib::daemon::ConnectionState"})
        EXPECT_NE(registry.find(path), nullptr) << path;
}

// Ten commands carry docs. Each doc line keeps the single space that followed its comment marker,
// and lines are joined with \n; a command without docs has an empty string.
TEST(CommandDescriptions, TenDocTextsStoredWithOneLeadingSpacePerLine) {
    json::TypeRegistry registry;
    const auto all = describe_all(registry);
    EXPECT_EQ(std::ranges::count_if(all, [](const CommandDescription& c) { return !c.docs.empty(); }), 10);
    EXPECT_EQ(find(all, "daemon_start").docs,
              " Starts the daemon with the bundled `rulvo` and connects; progress arrives as `DaemonConnection`.");
    EXPECT_EQ(find(all, "daemon_connection").docs, "");
    EXPECT_EQ(find(all, "update_download").docs,
              " \"Install updates automatically\": downloads the version the last check found, in the\n"
              " background. It then installs when Rulvo quits, or from \"Restart to Update\".");
    const std::string install = find(all, "update_install").docs;
    // Three newlines mean four lines of text.
    EXPECT_EQ(std::ranges::count(install, '\n'), 3);
    EXPECT_TRUE(install.starts_with(" \"Update\": downloads"));
    EXPECT_TRUE(install.ends_with("\n error says what went wrong; pressing Update again retries."));
}

// event_descriptions can fail, in which case its error text is printed. On success it gives six
// events, in this order, each paired with its payload type.
TEST(EventDescriptions, SixEventsWithTheirPayloads) {
    json::TypeRegistry registry;
    const auto events = rulvo_desktop_lib::event_descriptions(registry);
    ASSERT_TRUE(events) << events.error();
    const std::vector<rulvo_desktop_lib::EventDescription> expected = {
        {"daemon-connection", TypeRef::named("rulvo_desktop_lib::daemon::DaemonConnection")},
        {"daemon-event", TypeRef::named("rulvo_desktop_lib::daemon::DaemonEvent")},
        {"followed-log", TypeRef::named("rulvo_desktop_lib::daemon::FollowedLog")},
        {"navigate", TypeRef::named("rulvo_desktop_lib::shell::Navigate")},
        {"update-progress", TypeRef::named("rulvo_desktop_lib::updater::UpdateProgress")},
        {"update-requested", TypeRef::named("rulvo_desktop_lib::updater::UpdateRequested")},
    };
    EXPECT_EQ(*events, expected);
}

// Enumerators are written as snake_case strings, an absent optional as null in field order, and
// quotes and backslashes in strings as JSON escapes.
TEST(CommandRecords, WrittenAsThePagesReadThem) {
    using rulvo_desktop_lib::desktop::CliInstall;
    using rulvo_desktop_lib::desktop::CliState;
    using rulvo_desktop_lib::updater::AvailableUpdate;
    using rulvo_desktop_lib::updater::UpdateProgress;
    using rulvo_desktop_lib::updater::UpdateRequested;

    // Edition is written as a bare string, not as an object.
    EXPECT_EQ(json::to_json(rulvo_desktop_lib::desktop::Edition::Direct), R"("direct")");
    EXPECT_EQ(json::to_json(rulvo_desktop_lib::desktop::Edition::AppStore), R"("app_store")");
    // Absent paths and notes are written as null, never left out, in field order.
    EXPECT_EQ(json::to_json(CliInstall{CliState::NotInstalled, "/usr/local/bin/rulvo", std::nullopt}),
              R"({"state":"not_installed","link":"/usr/local/bin/rulvo","target":null})");
    EXPECT_EQ(json::to_json(CliInstall{CliState::OtherBinary, "/usr/local/bin/rulvo", "../a \"b\"\\c"}),
              R"({"state":"other_binary","link":"/usr/local/bin/rulvo","target":"../a \"b\"\\c"})");
    EXPECT_EQ(json::to_json(AvailableUpdate{"1.4.0", std::nullopt, true}),
              R"({"version":"1.4.0","notes":null,"downloaded":true})");
    // An empty optional record is written as null on its own.
    EXPECT_EQ(json::to_json(std::optional<AvailableUpdate>{}), "null");
    EXPECT_EQ(json::to_json(AvailableUpdate{"1.4.0", "Fixes.\nMore \"fixes\".", false}),
              R"({"version":"1.4.0","notes":"Fixes.\nMore \"fixes\".","downloaded":false})");
    // The progress payload is the progress record itself.
    EXPECT_EQ(json::to_json(UpdateProgress{{262144, std::nullopt}}), R"({"downloaded":262144})");
    // Unlike CliInstall's target or AvailableUpdate's notes, an absent total is left out rather
    // than written as null, as the line before shows.
    EXPECT_EQ(json::to_json(UpdateProgress{{262144, 1048576}}), R"({"downloaded":262144,"total":1048576})");
    EXPECT_EQ(json::to_json(UpdateRequested{"1.4.0"}), R"({"version":"1.4.0"})");
}

// describe<T> also registers the types T reaches, which is why CliState and DownloadProgress are
// found here without being described directly.
TEST(CommandRecords, DescribedWithTheirDocsAndNullableFields) {
    json::TypeRegistry registry;
    json::describe<rulvo_desktop_lib::desktop::CliInstall>(registry);
    json::describe<rulvo_desktop_lib::desktop::Edition>(registry);
    json::describe<rulvo_desktop_lib::updater::AvailableUpdate>(registry);
    json::describe<rulvo_desktop_lib::updater::UpdateProgress>(registry);
    json::describe<rulvo_desktop_lib::updater::UpdateRequested>(registry);

    const auto* cli = registry.find("rulvo_desktop_lib::desktop::CliInstall");
    ASSERT_NE(cli, nullptr);
    EXPECT_TRUE(cli->attributes.empty());
    ASSERT_EQ(cli->fields.size(), 3u);
    // The second field is described as a nullable string and carries the nullable marker.
    EXPECT_EQ(cli->fields[1].type, TypeRef::nullable(text));
    EXPECT_EQ(cli->fields[1].markers, std::vector<json::FieldMarker>{json::FieldMarker::nullable});
    const auto* state = registry.find("rulvo_desktop_lib::desktop::CliState");
    ASSERT_NE(state, nullptr);
    // Variants keep declaration order, and each variant keeps its own doc text with the leading
    // space.
    EXPECT_EQ(state->variants[2].name, "OtherBinary");
    EXPECT_EQ(state->variants[2].doc,
              " Something else, for example a package-manager install, already holds the path.");
    EXPECT_EQ(registry.find("rulvo_desktop_lib::desktop::Edition")->doc,
              " Which build this is. The Mac App Store edition hides what its sandbox does not allow.");

    const auto* update = registry.find("rulvo_desktop_lib::updater::AvailableUpdate");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->doc, " A version newer than this one, from the signed manifest.");
    EXPECT_EQ(update->fields[1].markers, std::vector<json::FieldMarker>{json::FieldMarker::nullable});
    // The third field, a plain bool, carries no marker.
    EXPECT_TRUE(update->fields[2].markers.empty());
    const auto* progress = registry.find("rulvo_desktop_lib::updater::UpdateProgress");
    ASSERT_NE(progress, nullptr);
    // One field with an empty key, of type DownloadProgress, matches the progress being written as
    // that record itself.
    ASSERT_EQ(progress->fields.size(), 1u);
    EXPECT_EQ(progress->fields[0].key, "");
    EXPECT_EQ(progress->fields[0].type, TypeRef::named("rulvo_rpc::types::DownloadProgress"));
    EXPECT_EQ(registry.find("rulvo_desktop_lib::updater::UpdateRequested")->doc,
              " \"Update to <version>\u2026\" in the tray menu: the main window runs its Update button.");
}

// The generated unions must spell every enumeration value as the writer does.
template <class E>
void expect_union_matches_wires(const std::string& bindings) {
    // Each enumerator's wire spelling must equal snake_case of its name, and the bindings must
    // contain the type's export line and every quoted wire value.
    const auto& decl = json::declaration<E>;
    std::vector<std::string> members;
    for (const auto& value : decl.values) {
        EXPECT_EQ(rulvo_desktop_lib::snake_case(value.name), value.wire) << decl.name;
        members.push_back(fmt::format("\"{}\"", value.wire));
    }
    // Only presence somewhere in the text is checked, not that each value sits inside this type's
    // own union.
    EXPECT_NE(bindings.find(fmt::format("export type {} =", decl.name)), std::string::npos) << decl.name;
    for (const auto& member : members) EXPECT_NE(bindings.find(member), std::string::npos) << decl.name << member;
}

// Renders from the full command and event descriptions, so every enumeration they reach is in the
// output.
TEST(Bindings, EnumerationsSpellTheirWireNames) {
    json::TypeRegistry registry;
    const auto commands = describe_all(registry);
    const auto events = rulvo_desktop_lib::event_descriptions(registry);
    ASSERT_TRUE(events);
    // render_bindings returns either the TypeScript text or an error string, printed on failure.
    const auto bindings = rulvo_desktop_lib::render_bindings(registry, commands, *events);
    ASSERT_TRUE(bindings) << bindings.error();
    namespace t = rulvo_rpc::types;
    expect_union_matches_wires<rulvo_rpc::error::ErrorCode>(*bindings);
    expect_union_matches_wires<t::SiteKind>(*bindings);
    expect_union_matches_wires<t::SiteStatus>(*bindings);
    expect_union_matches_wires<t::ClientKind>(*bindings);
    expect_union_matches_wires<t::LogLevel>(*bindings);
    expect_union_matches_wires<t::Permission>(*bindings);
    expect_union_matches_wires<t::AccountHealth>(*bindings);
    expect_union_matches_wires<t::CloudflaredSource>(*bindings);
    expect_union_matches_wires<t::SkillTarget>(*bindings);
    expect_union_matches_wires<t::SkillState>(*bindings);
    expect_union_matches_wires<t::CheckStatus>(*bindings);
    expect_union_matches_wires<rulvo_desktop_lib::desktop::Edition>(*bindings);
    expect_union_matches_wires<rulvo_desktop_lib::desktop::CliState>(*bindings);
    expect_union_matches_wires<rulvo_desktop_lib::daemon::ConnectionState>(*bindings);
}

// lower_camel splits on both '_' and '-'. snake_case puts '_' before each capital after the first
// and lowers every letter.
TEST(Bindings, NamesInTypeScript) {
    EXPECT_EQ(rulvo_desktop_lib::lower_camel("site_update"), "siteUpdate");
    EXPECT_EQ(rulvo_desktop_lib::lower_camel("local_ca_remove"), "localCaRemove");
    EXPECT_EQ(rulvo_desktop_lib::lower_camel("daemon-connection"), "daemonConnection");
    EXPECT_EQ(rulvo_desktop_lib::lower_camel("status"), "status");
    EXPECT_EQ(rulvo_desktop_lib::snake_case("AppNotRunning"), "app_not_running");
    EXPECT_EQ(rulvo_desktop_lib::snake_case("Direct"), "direct");
}

// Two described types with one name in different modules cannot both be exported, and a result
// naming a type missing from the registry is refused too, each with its own text.
TEST(Bindings, RefusesDescriptionsThatCannotBeWritten) {
    json::TypeDescription one;
    one.name = "Thing";
    one.module_path = "a";
    json::TypeDescription two = one;
    two.module_path = "b";
    json::TypeRegistry clash;
    clash.set(one);
    clash.set(two);
    // Rendering with no commands or events still checks the registry's names.
    const auto twice = rulvo_desktop_lib::render_bindings(clash, {}, {});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "two types are named Thing: a::Thing and b::Thing");

    json::TypeRegistry empty;
    CommandDescription dangling;
    dangling.name = "dangling";
    dangling.result = {Form::plain, TypeRef::named("nowhere::Gone"), std::nullopt};
    const auto unknown = rulvo_desktop_lib::render_bindings(empty, {dangling}, {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "the type nowhere::Gone is not described");
}

TEST(Bindings, DocTextsCannotCloseTheirComment) {
    json::TypeRegistry registry;
    json::TypeDescription sneaky;
    sneaky.name = "Sneaky";
    sneaky.module_path = "a";
    sneaky.doc = " Ends early */ export const x = 1; /*";
    registry.set(sneaky);
    const auto out = rulvo_desktop_lib::render_bindings(registry, {}, {});
    ASSERT_TRUE(out);
    EXPECT_NE(out->find(" * Ends early *\\/ export const x = 1; /*\n */\nexport type Sneaky"), std::string::npos);
}

}  // namespace
