#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client_env.hpp"
#include "rulvo_platform/desktop_rules.hpp"

namespace {

using namespace rulvo_platform;

TEST(SingleInstanceSocket, IsNamedAfterTheIdentifier) {
    EXPECT_EQ(single_instance_socket("ai.mondrel.rulvo"), "/tmp/ai_mondrel_rulvo_si.sock");
    EXPECT_EQ(single_instance_socket("a-b.c"), "/tmp/a_b_c_si.sock");
}

TEST(AutostartEntry, StartsTheProgramHiddenWithItsPathQuoted) {
    EXPECT_EQ(autostart_entry("Rulvo", "/opt/rulvo/rulvo-desktop"),
              "[Desktop Entry]\nType=Application\nName=Rulvo\nExec=\"/opt/rulvo/rulvo-desktop\" --hidden\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

// The entry as a login session reads it: GLib's desktop-entry reader, then the Exec line taken apart as GLib does to
// launch it (field codes first, then the quoting). Empty when GLib would not start it.
std::vector<std::string> login_command(const std::filesystem::path& entry) {
    std::vector<std::string> command;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) return command;
    gchar* exec = g_desktop_app_info_get_string(info, "Exec");
    g_object_unref(info);
    if (exec == nullptr) return command;
    std::string expanded;
    for (const char* at = exec; *at != '\0'; ++at) {
        // Our entry asks for no file or URL; any field code but "%%" would add arguments.
        if (at[0] == '%' && at[1] == '%') {
            expanded += '%';
            ++at;
        } else if (at[0] == '%') {
            expanded += "<field code>";
        } else {
            expanded += *at;
        }
    }
    g_free(exec);
    gchar** argv = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** arg = argv; *arg != nullptr; ++arg) command.emplace_back(*arg);
        g_strfreev(argv);
    }
    return command;
}

std::vector<std::string> entry_keys(const std::filesystem::path& entry) {
    std::vector<std::string> keys;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar** groups = g_key_file_get_groups(file, nullptr);
        for (gchar** group = groups; *group != nullptr; ++group) {
            gchar** names = g_key_file_get_keys(file, *group, nullptr, nullptr);
            for (gchar** name = names; name != nullptr && *name != nullptr; ++name)
                keys.push_back(std::string(*group) + "/" + *name);
            g_strfreev(names);
        }
        g_strfreev(groups);
    }
    g_key_file_free(file);
    return keys;
}

// Whatever the application's folder is called, the session starts exactly the application, hidden, and nothing else.
TEST(AutostartEntry, TheSessionStartsExactlyTheApplicationFromAnyFolder) {
    rulvo_test::TempDir dir;
    const std::string folders[] = {
        "Rulvo app",
        "the \"best\" one",
        "it's ~here #1; <a> | b & c * ?",
        "back\\slash\\",
        "a\\nb",
        "$HOME and `id` and $(id)",
        "Rulvo\nExec=/bin/touch /tmp/x #",
        "Rulvo\n[Desktop Entry]\nHidden=true",
        "tab\there",
        "carriage\rreturn",
        "caf\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac",
    };
    for (const auto& folder : folders) {
        const auto program = dir.path() / folder / "rulvo-desktop";
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const auto entry = autostart_entry("Rulvo", program);
        ASSERT_TRUE(entry) << entry.error().message;
        const auto file = dir.path() / "rulvo.desktop";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *entry;
        EXPECT_EQ(login_command(file), (std::vector<std::string>{program.string(), "--hidden"})) << *entry;
        EXPECT_EQ(entry_keys(file),
                  (std::vector<std::string>{"Desktop Entry/Type", "Desktop Entry/Name", "Desktop Entry/Exec",
                                            "Desktop Entry/Terminal", "Desktop Entry/X-GNOME-Autostart-enabled"}))
            << *entry;
    }
}

// A path no entry can carry is refused, so the switch does not turn on for an entry the session would not start.
TEST(AutostartEntry, RefusesAPathTheSessionCouldNotStart) {
    const struct {
        std::string folder;
        std::string why;
    } cases[] = {
        {"/home/me/50%", "a login session cannot start a program whose path holds \"%\""},
        {"/home/me/%f", "a login session cannot start a program whose path holds \"%\""},
        {"/home/me/caf\xe9", "its path is not valid UTF-8"},
        {"/home/me/\xff\xfe", "its path is not valid UTF-8"},
        {"/home/me/\x1b[31mred", "its path holds a control character"},
        {"/home/me/del\x7f", "its path holds a control character"},
    };
    for (const auto& c : cases) {
        const std::string program = c.folder + "/rulvo-desktop";
        const auto entry = autostart_entry("Rulvo", program);
        ASSERT_FALSE(entry) << c.folder;
        EXPECT_EQ(entry.error().message,
                  "Rulvo cannot open at login from " + program + ": " + c.why + "; move Rulvo to another folder");
    }
}

TEST(TemplateIcon, KeepsTheAlphaMaskInThePanelColour) {
    const Icon icon{{0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128}, 3, 1};
    EXPECT_EQ(tint_template(icon, Rgba{250, 250, 250, 255}).rgba,
              (std::vector<std::uint8_t>{250, 250, 250, 255, 250, 250, 250, 0, 250, 250, 250, 128}));
    EXPECT_EQ(tint_template(icon, Rgba{10, 20, 30, 128}).rgba[3], 128);
}

TEST(Accelerators, TranslateToGtkOrNothing) {
    EXPECT_EQ(gtk_accelerator("CmdOrCtrl+Q"), "<Primary>q");
    EXPECT_EQ(gtk_accelerator("CmdOrCtrl+Shift+N"), "<Primary><Shift>n");
    EXPECT_EQ(gtk_accelerator("Q"), "q");
    EXPECT_FALSE(gtk_accelerator("Hyper+Q"));
    EXPECT_FALSE(gtk_accelerator("CmdOrCtrl+"));
    EXPECT_FALSE(gtk_accelerator("CmdOrCtrl+F12"));
}

TEST(WindowStateFile, KeepsOneEntryPerWindowAndRefusesDamagedOnes) {
    const WindowState main{-20, 40, 960, 680, false, true, true};
    const WindowState other{1, 2, 3, 4, true, false, false};
    std::string file = write_window_state("", "main", main);
    file = write_window_state(file, "other", other);
    EXPECT_EQ(read_window_state(file, "main"), main);
    EXPECT_EQ(read_window_state(file, "other"), other);
    EXPECT_FALSE(read_window_state(file, "menubar"));
    EXPECT_EQ(read_window_state(write_window_state("not json", "main", main), "main"), main);
    for (const char* damaged :
         {"", "[]", R"({"main":1})", R"({"main":{"x":1}})",
          R"({"main":{"x":1,"y":2,"width":-3,"height":4,"maximized":false,"decorated":true,"full_screen":false}})",
          R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":"no","decorated":true,"full_screen":false}})"}) {
        EXPECT_FALSE(read_window_state(damaged, "main")) << damaged;
    }
}

}  // namespace
