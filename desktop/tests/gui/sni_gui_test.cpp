// The GTK backend's status item under the display, on the private session bus that dbus-run-session gives
// each test: with a watcher written here it is a StatusNotifierItem that a host drives over D-Bus.
#include <gtest/gtest.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "sni_host.hpp"

namespace {

namespace json = boost::json;
using namespace sni_test;
using Lines = std::vector<std::string>;

// rulvo-sni-probe with its output read line by line while the main context runs.
class Probe {
public:
    // `environment` entries without a value are removed from the probe's environment.
    explicit Probe(const std::vector<std::pair<std::string, std::optional<std::string>>>& environment = {},
                   const Lines& arguments = {}) {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
        // No accessibility bus to start on the private session bus.
        g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
        for (const auto& [name, value] : environment) {
            if (value) {
                g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
            } else {
                g_subprocess_launcher_unsetenv(launcher, name.c_str());
            }
        }
        std::vector<const gchar*> argv{RULVO_SNI_PROBE};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        m_process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
        g_object_unref(launcher);
        if (m_process == nullptr) {
            ADD_FAILURE() << "could not start the probe: " << error->message;
            g_error_free(error);
            return;
        }
        m_reader = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        m_cancellable = g_cancellable_new();
        read_next();
    }
    ~Probe() {
        if (m_process == nullptr) return;
        g_cancellable_cancel(m_cancellable);
        if (!m_ended) g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_reader);
        g_object_unref(m_cancellable);
        g_object_unref(m_process);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Waits until the probe has printed a line that holds `text`.
    bool wait_for(const std::string& text) {
        return wait_until([&] { return has(text); });
    }
    [[nodiscard]] bool has(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.contains(text); });
    }

    // Waits for the end of the probe; its exit status, or -1.
    int wait_exit() {
        if (!wait_until([&] { return m_ended; }, 20000)) return -1;
        g_subprocess_wait(m_process, nullptr, nullptr);
        return g_subprocess_get_if_exited(m_process) ? g_subprocess_get_exit_status(m_process) : -1;
    }

    // The JSON lines with a key `kind` ("tray" or "menu"), in order.
    [[nodiscard]] std::vector<json::object> reports(const char* kind) const {
        std::vector<json::object> found;
        for (const std::string& line : lines) {
            boost::system::error_code ec;
            json::value value = json::parse(line, ec);
            if (!ec && value.is_object() && value.as_object().contains(kind)) found.push_back(value.as_object());
        }
        return found;
    }

    [[nodiscard]] std::string output() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }

    Lines lines;

private:
    void read_next() {
        g_data_input_stream_read_line_async(
            m_reader, G_PRIORITY_DEFAULT, m_cancellable,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                gchar* line =
                    g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, &error);
                if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    g_error_free(error);
                    return;  // the probe is gone
                }
                auto* self = static_cast<Probe*>(data);
                if (line == nullptr) {
                    if (error != nullptr) g_error_free(error);
                    self->m_ended = true;
                    return;
                }
                self->lines.emplace_back(line);
                g_free(line);
                self->read_next();
            },
            this);
    }

    GSubprocess* m_process = nullptr;
    GDataInputStream* m_reader = nullptr;
    GCancellable* m_cancellable = nullptr;
    bool m_ended = false;
};

class SniGui : public testing::Test {
protected:
    void SetUp() override {
        if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
        if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session (ctest does)";
        }
    }
};

std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    pclose(pipe);
    return output;
}

// "click left up 1200,12 0x0 physical"
Lines tray_events(const Probe& probe) {
    Lines events;
    for (const json::object& report : probe.reports("tray")) {
        const json::array& rect = report.at("rect").as_array();
        const auto at = [&](std::size_t i) { return std::to_string(std::lround(rect.at(i).to_number<double>())); };
        events.push_back(json::value_to<std::string>(report.at("event")) + " " + at(0) + "," + at(1) + " " + at(2) +
                         "x" + at(3) + " " + json::value_to<std::string>(report.at("units")));
    }
    return events;
}

Lines menu_choices(const Probe& probe) {
    Lines chosen;
    for (const json::object& report : probe.reports("menu")) {
        chosen.push_back(json::value_to<std::string>(report.at("menu")) + " " +
                         json::value_to<std::string>(report.at("status_item")));
    }
    return chosen;
}

TEST_F(SniGui, HostDrivesTheStatusItemOverTheBus) {
    Watcher watcher;
    ASSERT_TRUE(watcher.running());
    Probe probe;
    ASSERT_TRUE(wait_until([&] { return watcher.items.size() == 1; }, 15000)) << probe.output();
    EXPECT_TRUE(probe.has("the status item is a StatusNotifierItem on the session bus")) << probe.output();
    Host host(watcher.items.front());

    // As created: the template icon tinted for the panel, the "not running" tooltip and the menu.
    const Variant pixmaps = host.property("IconPixmap");
    ASSERT_TRUE(g_variant_is_of_type(pixmaps.get(), G_VARIANT_TYPE("a(iiay)")));
    ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
    gint32 width = 0;
    gint32 height = 0;
    g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, nullptr);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    const Variant tip = host.property("ToolTip");
    const gchar* title = nullptr;
    g_variant_get_child(tip.get(), 2, "&s", &title);
    EXPECT_STREQ(title, "Rulvo: not running");
    EXPECT_EQ(host.text_property("Title"), "Rulvo");
    ASSERT_TRUE(wait_until([&] { return host.menu().front().id != -1; }));
    const std::vector<MenuRow> rows = host.menu();
    Lines shown;
    for (const MenuRow& row : rows) shown.push_back(row.shown);
    ASSERT_EQ(shown, (Lines{"Open Rulvo", "-", "Quit Rulvo [Control+q]"}));

    // A left click at the host's point reaches the platform's handler with that point as the item's place.
    EXPECT_TRUE(host.click("Activate", 1200, 12));
    ASSERT_TRUE(probe.wait_for("click left up")) << probe.output();
    EXPECT_EQ(tray_events(probe),
              (Lines{"click left down 1200,12 0x0 physical", "click left up 1200,12 0x0 physical"}));

    // Choosing an entry through the exported menu runs its action.
    EXPECT_TRUE(host.choose(rows[0].id));
    ASSERT_TRUE(wait_until([&] { return menu_choices(probe).size() == 1; })) << probe.output();
    EXPECT_EQ(menu_choices(probe), Lines{"open rulvo"});

    // A context menu request shows our own menu at the host's point, where the keyboard can choose from it.
    EXPECT_TRUE(host.click("ContextMenu", 600, 300));
    ASSERT_TRUE(probe.wait_for("click right up")) << probe.output();
    // The menu is the probe's only window; xdotool waits until it shows.
    const std::string geometry = command_output(
        "timeout 10 xdotool search --sync --onlyvisible --class rulvo-sni-probe getwindowgeometry --shell");
    EXPECT_TRUE(geometry.contains("X=600\nY=300\n")) << geometry;
    EXPECT_EQ(std::system("xdotool key Down Return"), 0);
    ASSERT_TRUE(wait_until([&] { return menu_choices(probe).size() == 2; })) << probe.output();
    EXPECT_EQ(tray_events(probe),
              (Lines{"click left down 1200,12 0x0 physical", "click left up 1200,12 0x0 physical",
                     "click right down 600,300 0x0 physical", "click right up 600,300 0x0 physical"}));

    // "Quit Rulvo" ends the probe, as it ends the application.
    EXPECT_TRUE(host.choose(rows[2].id));
    EXPECT_EQ(probe.wait_exit(), 0) << probe.output();
    EXPECT_EQ(menu_choices(probe), (Lines{"open rulvo", "open rulvo", "quit rulvo"}));
}

// On a Wayland session the application prefers GTK's X11 backend through XWayland and says which it runs on.
TEST_F(SniGui, SaysWhichDisplayBackendItRunsOn) {
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* name;
        Environment environment;
        int status;
        const char* said;  // nullptr: nothing about Wayland
    };
    const Case cases[] = {
        {"X11 session",
         {{"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}, {"GDK_BACKEND", std::nullopt}},
         0,
         nullptr},
        {"Wayland with XWayland",
         {{"WAYLAND_DISPLAY", "rulvo-test-no-compositor"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"GDK_BACKEND", std::nullopt}},
         0,
         "Wayland session: running on GTK's X11 backend through XWayland, so windows can be placed"},
        // Without a compositor here the display does not open; what it chose is logged before.
        {"Wayland without XWayland",
         {{"WAYLAND_DISPLAY", "rulvo-test-no-compositor"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"DISPLAY", std::nullopt},
          {"GDK_BACKEND", std::nullopt}},
         2,
         "Wayland session without XWayland: running on Wayland, where windows cannot be placed"},
        {"Wayland with a backend named by the user",
         {{"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "wayland"}, {"GDK_BACKEND", "x11"}},
         0,
         "Wayland session: GDK_BACKEND=x11 chooses the display backend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(c.environment, {"--once"});
        EXPECT_EQ(probe.wait_exit(), c.status) << probe.output();
        if (c.said != nullptr) {
            EXPECT_TRUE(probe.has(c.said)) << probe.output();
        } else {
            EXPECT_FALSE(probe.has("Wayland")) << probe.output();
        }
    }
}

}  // namespace
