#include <gtest/gtest.h>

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
    // Quotes, dollars and backslashes are escaped for the Exec rules, then backslashes once more for the
    // entry file; a percent sign is doubled.
    EXPECT_EQ(autostart_entry("Rulvo", "/home/a \"b\"/$x\\y%z"),
              "[Desktop Entry]\nType=Application\nName=Rulvo\n"
              "Exec=\"/home/a \\\\\"b\\\\\"/\\\\$x\\\\\\\\y%%z\" --hidden\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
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
