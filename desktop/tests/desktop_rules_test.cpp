#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Folder names that a login entry carries as they are.
const std::string login_folders[] = {
    "Rulvo app",
    "the \"best\" one",
    "it's ~here #1; <a> | b & c * ?",
    "$HOME and `id` and $(id)",
    "Rulvo\nExec=/bin/touch /tmp/x #",
    "Rulvo\n[Desktop Entry]\nHidden=true",
    "tab\there",
    "carriage\rreturn",
    "caf\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac",
};

// Writes the entry for a program in each of the folders, at `dir`/autostart/rulvo.desktop, and hands both on.
void for_each_login_entry(
    const std::filesystem::path& dir,
    const std::function<void(const std::filesystem::path& program, const std::filesystem::path& file,
                             const std::string& entry)>& check) {
    std::filesystem::create_directories(dir / "autostart");
    for (const auto& folder : login_folders) {
        const auto program = dir / folder / "rulvo-desktop";
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const auto entry = autostart_entry("Rulvo", program);
        ASSERT_TRUE(entry) << entry.error().message;
        const auto file = dir / "autostart" / "rulvo.desktop";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *entry;
        check(program, file, *entry);
    }
}

// Whatever the application's folder is called, the session starts exactly the application, hidden, and nothing else.
TEST(AutostartEntry, TheSessionStartsExactlyTheApplicationFromAnyFolder) {
    rulvo_test::TempDir dir;
    for_each_login_entry(dir.path(), [](const auto& program, const auto& file, const std::string& entry) {
        EXPECT_EQ(login_command(file), (std::vector<std::string>{program.string(), "--hidden"})) << entry;
        EXPECT_EQ(entry_keys(file),
                  (std::vector<std::string>{"Desktop Entry/Type", "Desktop Entry/Name", "Desktop Entry/Exec",
                                            "Desktop Entry/Terminal", "Desktop Entry/X-GNOME-Autostart-enabled"}))
            << entry;
    });
}

constexpr const char* systemd_generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// The words of a unit's ExecStart value as systemd takes them apart: its prefixes dropped, quotes and C escapes
// undone, "%%" read as "%".
std::vector<std::string> exec_start_words(std::string_view value) {
    while (!value.empty() && std::string_view(":-@+!").find(value.front()) != std::string_view::npos)
        value.remove_prefix(1);
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (quote == 0 && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(std::exchange(word, {}));
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '%' && at + 1 < value.size() && value[at + 1] == '%') {
            word += '%';
            ++at;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == quote) {
            quote = 0;
        } else if (c == '\\' && at + 1 < value.size()) {
            const char escaped = value[++at];
            word += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// The command of the unit that systemd's autostart generator makes of the entries under `config_home`/autostart, as
// GNOME and Plasma sessions on systemd start them. Empty when it makes none.
std::vector<std::string> systemd_command(const std::filesystem::path& config_home) {
    const auto units = config_home / "units";
    std::filesystem::remove_all(units);
    std::filesystem::create_directories(units);
    std::filesystem::create_directories(config_home / "no-system-entries");
    const std::string home = "XDG_CONFIG_HOME=" + config_home.string();
    const std::string dirs = "XDG_CONFIG_DIRS=" + (config_home / "no-system-entries").string();
    std::vector<char*> argv{const_cast<char*>(systemd_generator), const_cast<char*>(units.c_str()), nullptr};
    std::vector<char*> envp{const_cast<char*>(home.c_str()), const_cast<char*>(dirs.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, systemd_generator, nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream unit(units / "app-rulvo@autostart.service");
    for (std::string line; std::getline(unit, line);) {
        if (line.starts_with("ExecStart=")) return exec_start_words(std::string_view(line).substr(10));
    }
    return {};
}

TEST(AutostartEntry, SystemdsAutostartGeneratorStartsExactlyTheApplicationFromAnyFolder) {
    if (!std::filesystem::exists(systemd_generator))
        GTEST_SKIP() << systemd_generator << " is not installed, so no session here reads the entry through it";
    rulvo_test::TempDir dir;
    for_each_login_entry(dir.path(), [&dir](const auto& program, const auto&, const std::string& entry) {
        EXPECT_EQ(systemd_command(dir.path()), (std::vector<std::string>{program.string(), "--hidden"})) << entry;
    });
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
        // GLib reads the backslash as the entry writes it; systemd's generator reads "back\slash" as "back lash".
        {"/home/me/back\\slash", "a login session cannot start a program whose path holds \"\\\""},
        {"/home/me/back\\slash\\", "a login session cannot start a program whose path holds \"\\\""},
        {"/home/me/a\\nb", "a login session cannot start a program whose path holds \"\\\""},
    };
    for (const auto& c : cases) {
        const std::string program = c.folder + "/rulvo-desktop";
        const auto entry = autostart_entry("Rulvo", program);
        ASSERT_FALSE(entry) << c.folder;
        EXPECT_EQ(entry.error().message,
                  "Rulvo cannot open at login from " + program + ": " + c.why + "; move Rulvo to another folder");
    }
}

// A copy of a small program, running from `path` until the test ends.
class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file("/bin/sleep", path);
        std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        if (::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = 0;
    }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;
    ~RunningCopy() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // The kernel's link to the running program, as /proc/self/exe is to ours.
    [[nodiscard]] std::filesystem::path link() const { return "/proc/" + std::to_string(m_pid) + "/exe"; }
    [[nodiscard]] bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

// Once an update has put another file at the program's name, the kernel names the running program "... (deleted)":
// no entry is written for a path that no longer starts the program that is running.
TEST(RunningProgram, IsFoundOnlyWhileItsPathNamesTheRunningFile) {
    rulvo_test::TempDir dir;
    const auto program = dir.path() / "Rulvo app" / "rulvo-desktop";
    const RunningCopy running(program);
    ASSERT_TRUE(running.started());
    const auto replaced = [](const std::filesystem::path& path) {
        return "Rulvo cannot open at login from " + path.string() +
               ": the program there was replaced since Rulvo started; quit Rulvo and open it again";
    };
    const auto deleted = program.string() + " (deleted)";
    const struct {
        const char* what;
        std::function<void()> change;
        std::string found;  // the path, or the refusal
    } cases[] = {
        {"as started", [] {}, program.string()},
        {"replaced by an update",
         [&] {
             std::ofstream(program.string() + ".new") << "#!/bin/sh\n";
             std::filesystem::rename(program.string() + ".new", program);
         },
         replaced(deleted)},
        {"another file at the name the kernel gives it", [&] { std::ofstream(deleted) << "#!/bin/sh\n"; },
         replaced(deleted)},
    };
    for (const auto& c : cases) {
        c.change();
        const auto found = running_program("Rulvo", running.link());
        EXPECT_EQ(found ? found->string() : found.error().message, c.found) << c.what;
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
