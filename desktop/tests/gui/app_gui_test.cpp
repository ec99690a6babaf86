// The real application under the display (Xvfb in scripts/test) with the real stand-in daemon and trayer as the tray
// host: it starts and shows its main window, its status item shows the icon of the daemon link's state, a left click
// drops the popover under the item, closing the main window hides it, a second launch brings it back, and "Quit Rulvo"
// stops the stand-in and exits 0. Each step checks the windows, icon and processes and leaves a screenshot.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "descendants.hpp"

#include "tray/png.hpp"
#include "tray/tray_status.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rulvo_desktop_lib::tray::TrayStatus;

constexpr const char* instance_socket = "/tmp/ai_mondrel_rulvo_si.sock";
constexpr int tray_height = 32;

// Polls `condition` until it holds or `limit` passes: the other processes give no signal to wait on.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

bool socket_answers(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path);
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

struct Window {
    ::Window id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The display, read with Xlib as a window manager would.
class DisplayReader {
public:
    DisplayReader() : m_display(XOpenDisplay(nullptr)) {
        // Windows come and go while we walk the tree; a window gone meanwhile is skipped, not fatal.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~DisplayReader() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    DisplayReader(const DisplayReader&) = delete;
    DisplayReader& operator=(const DisplayReader&) = delete;

    [[nodiscard]] bool open() const { return m_display != nullptr; }

    // The top-level windows of the process `pid`, by their _NET_WM_PID.
    std::vector<Window> windows_of(pid_t pid) {
        std::vector<Window> found;
        collect(DefaultRootWindow(m_display), pid, found);
        return found;
    }

    // The one window of `pid` of that size, if any.
    std::optional<Window> window_sized(pid_t pid, int width, int height) {
        for (const Window& w : windows_of(pid)) {
            if (w.width == width && w.height == height) return w;
        }
        return std::nullopt;
    }

    // The one window of `pid` of that width, whatever its height.
    std::optional<Window> window_wide(pid_t pid, int width) {
        for (const Window& w : windows_of(pid)) {
            if (w.width == width) return w;
        }
        return std::nullopt;
    }

    // What a window manager sends when the user closes a window.
    void request_close(::Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Whether a tray host has claimed the system tray of screen 0.
    bool tray_claimed() {
        return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False)) != None;
    }

    // The tray host's visible panel (trayer's window of class "trayer", named "panel"), which holds the icons.
    std::optional<Window> tray_panel() {
        std::optional<Window> found;
        find_panel(DefaultRootWindow(m_display), found);
        return found;
    }

    [[nodiscard]] int width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }

    // The pixels of a root-window rectangle as RGB triples, rows from the top.
    std::vector<std::array<int, 3>> pixels(int x, int y, int w, int h) {
        std::vector<std::array<int, 3>> out;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const unsigned long pixel = XGetPixel(image, col, row);
                out.push_back({static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                               static_cast<int>(pixel & 0xFF)});
            }
        }
        XDestroyImage(image);
        return out;
    }

private:
    void find_panel(::Window window, std::optional<Window>& found) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0) return;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(m_display, children[i], &hint) != 0) {
                const bool panel = hint.res_name != nullptr && hint.res_class != nullptr &&
                                   std::string_view(hint.res_name) == "panel" &&
                                   std::string_view(hint.res_class) == "trayer";
                if (hint.res_name != nullptr) XFree(hint.res_name);
                if (hint.res_class != nullptr) XFree(hint.res_class);
                XWindowAttributes attributes{};
                if (panel && XGetWindowAttributes(m_display, children[i], &attributes) != 0) {
                    int x = 0;
                    int y = 0;
                    ::Window child = 0;
                    XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
                    found = Window{
                        children[i], x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
                }
            }
        }
        if (children != nullptr) XFree(children);
    }

    void collect(::Window window, pid_t pid, std::vector<Window>& found) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0) return;
        for (unsigned i = 0; i < count; ++i) {
            if (pid_of(children[i]) == pid) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(m_display, children[i], &attributes) != 0) {
                    int x = 0;
                    int y = 0;
                    ::Window child = 0;
                    XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
                    found.push_back(
                        {children[i], x, y, attributes.width, attributes.height, attributes.map_state == IsViewable});
                }
            }
            collect(children[i], pid, found);
        }
        if (children != nullptr) XFree(children);
    }

    pid_t pid_of(::Window window) {
        const Atom property = XInternAtom(m_display, "_NET_WM_PID", True);
        if (property == None) return 0;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (items == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return pid;
    }

    ::Display* m_display;
};

// A mask of the picture's pixels and its bounding box.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<bool> on;
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    void set(int x, int y) {
        on[static_cast<std::size_t>(y * width + x)] = true;
        if (right < left) {
            left = right = x;
            top = bottom = y;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    [[nodiscard]] bool at(int x, int y) const { return on[static_cast<std::size_t>(y * width + x)]; }
    [[nodiscard]] bool empty() const { return right < left; }
};

Mask icon_mask(TrayStatus status) {
    const auto icon = rulvo_desktop_lib::tray::decode_png(rulvo_desktop_lib::tray::icon_png(status));
    Mask mask{static_cast<int>(icon->width), static_cast<int>(icon->height),
              std::vector<bool>(icon->width * icon->height)};
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (icon->rgba[static_cast<std::size_t>((y * mask.width + x) * 4 + 3)] >= 153) mask.set(x, y);
        }
    }
    return mask;
}

// The share of the captured picture's box where it and the candidate differ, the candidate's box scaled onto it.
double difference(const Mask& shot, const Mask& candidate) {
    const int w = shot.right - shot.left + 1;
    const int h = shot.bottom - shot.top + 1;
    const int cw = candidate.right - candidate.left + 1;
    const int ch = candidate.bottom - candidate.top + 1;
    int differ = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int cx = candidate.left + (x * cw + cw / 2) / w;
            const int cy = candidate.top + (y * ch + ch / 2) / h;
            if (shot.at(shot.left + x, shot.top + y) != candidate.at(cx, cy)) ++differ;
        }
    }
    return static_cast<double>(differ) / (w * h);
}

class AppGuiTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under xvfb-run (scripts/test does)";
        if (!display.open()) GTEST_SKIP() << "the display cannot be opened";
        // The instance socket's name is fixed by the application identifier; another running Rulvo would take the
        // launches over.
        if (!eventually([] { return !socket_answers(instance_socket); }, 60s))
            GTEST_SKIP() << "another Rulvo instance is running on this machine";
        rulvo_test::adopt_descendants();
        home = fs::temp_directory_path() / ("rulvo-app-gui-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "rulvo");
        fs::create_directories(RULVO_ARTIFACTS);
        environment = {"HOME=" + home.string(),
                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                       "XDG_DATA_HOME=" + (home / "data").string(),
                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                       "XDG_STATE_HOME=" + (home / "state").string(),
                       "RULVO_HOME=" + (home / "rulvo").string(),
                       std::string("DISPLAY=") + std::getenv("DISPLAY"),
                       std::string("PATH=") + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin")};
        if (const char* authority = std::getenv("XAUTHORITY"))
            environment.push_back(std::string("XAUTHORITY=") + authority);
        // The test's own session bus and a sanitizer build's options, its leak suppressions among them, reach it too.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }

    void TearDown() override {
        if (app > 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
            // SetUp saw no other instance, so a socket nobody answers is the one this killed instance left.
            if (!socket_answers(instance_socket)) unlink(instance_socket);
        }
        if (tray > 0) {
            kill(tray, SIGTERM);
            waitpid(tray, nullptr, 0);
        }
        if (!home.empty()) {
            (void)run({STANDIN, "daemon", "stop"});
            EXPECT_EQ(rulvo_test::end_descendants(rulvo_test::exit_grace), std::vector<std::string>{})
                << "processes outlived the application";
            std::error_code ec;
            fs::copy_file(home / "app.out", artifact("app-gui.out"), fs::copy_options::overwrite_existing, ec);
            fs::remove_all(home, ec);
            EXPECT_FALSE(ec) << "the test's home stays: " << ec.message();
        }
    }

    pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // Runs a program to its end; its exit status.
    int run(const std::vector<std::string>& args) {
        const pid_t pid = spawn(args, home / "commands.out");
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether the stand-in answers on the daemon socket of this test's home.
    bool daemon_answers() { return run({STANDIN, "sites"}) == 0; }

    static std::string artifact(const std::string& name) { return (fs::path(RULVO_ARTIFACTS) / name).string(); }

    void screenshot(const std::string& name) {
        EXPECT_EQ(std::system(("import -window root '" + artifact(name) + "'").c_str()), 0) << name;
    }

    // The state whose icon the status item shows now, or none when no icon is in the tray's corner.
    std::optional<TrayStatus> shown_icon() {
        const auto host = display.tray_panel();
        if (!host || host->width <= 0 || host->height <= 0) return std::nullopt;
        const int w = host->width;
        const int h = std::min(host->height, tray_height);
        const auto pixels = display.pixels(host->x, host->y, w, h);
        if (pixels.empty()) return std::nullopt;
        // The tray's own colour is the commonest; the panel tints the picture, whose strongest pixel is the tint.
        std::map<std::array<int, 3>, int> counts;
        for (const auto& p : pixels) ++counts[p];
        const auto background =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        auto distance = [&](const std::array<int, 3>& p) {
            return std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]);
        };
        int strongest = 0;
        for (const auto& p : pixels) strongest = std::max(strongest, distance(p));
        if (strongest < 30) return std::nullopt;
        // Pixels at least 60 % covered, as the candidates' masks are.
        Mask shot{w, h, std::vector<bool>(static_cast<std::size_t>(w * h))};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (distance(pixels[static_cast<std::size_t>(y * w + x)]) * 10 >= strongest * 6) shot.set(x, y);
            }
        }
        if (shot.empty() || shot.right - shot.left < 6) return std::nullopt;
        std::optional<TrayStatus> best;
        double best_difference = 0.25;  // beyond this nothing matches
        for (const TrayStatus status :
             {TrayStatus::nothing_running, TrayStatus::running, TrayStatus::needs_attention, TrayStatus::not_running}) {
            const double d = difference(shot, icon_mask(status));
            if (d < best_difference) {
                best_difference = d;
                best = status;
            }
        }
        return best;
    }

    // Clicks the middle of the tray host, which holds the one status item.
    void click_tray(int button) {
        const auto host = display.tray_panel();
        ASSERT_TRUE(host.has_value());
        const std::string command = "xdotool mousemove " + std::to_string(host->x + host->width / 2) + " " +
                                    std::to_string(host->y + std::min(host->height, tray_height) / 2) + " click " +
                                    std::to_string(button);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::optional<Window> main_window() { return display.window_sized(app, 960, 680); }
    // The popover keeps its width and takes the height of its page.
    std::optional<Window> popover() { return display.window_wide(app, 420); }
    bool main_viewable() {
        const auto w = main_window();
        return w && w->viewable;
    }

    DisplayReader display;
    fs::path home;
    std::vector<std::string> environment;
    pid_t tray = 0;
    pid_t app = 0;
};

TEST_F(AppGuiTest, StartsShowsItsStateHidesComesBackAndQuits) {
    tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                  std::to_string(tray_height), "--SetDockType", "true"},
                 home / "trayer.out");
    ASSERT_GT(tray, 0);
    ASSERT_TRUE(eventually([this] { return display.tray_claimed(); })) << "the tray host did not start";

    // Start: the main window shows, and the app starts the stand-in beside it.
    app = spawn({RULVO_DESKTOP}, home / "app.out");
    ASSERT_GT(app, 0);
    ASSERT_TRUE(eventually([this] { return main_viewable(); })) << "the main window never showed";
    // The popover is created hidden (GTK makes its X window only when it is first shown).
    EXPECT_FALSE(popover() && popover()->viewable);
    screenshot("app-started.png");

    // Connected with no sites: the status item shows "nothing running".
    ASSERT_TRUE(eventually([this] { return daemon_answers(); })) << "the stand-in never answered";
    EXPECT_TRUE(eventually([this] { return shown_icon() == TrayStatus::nothing_running; }))
        << "icon: " << (shown_icon() ? static_cast<int>(*shown_icon()) : -1);
    screenshot("tray-nothing-running.png");

    // The daemon stops: "not running"; it comes back and the app reconnects.
    ASSERT_EQ(run({STANDIN, "daemon", "stop"}), 0);
    EXPECT_TRUE(eventually([this] { return shown_icon() == TrayStatus::not_running; }))
        << "icon: " << (shown_icon() ? static_cast<int>(*shown_icon()) : -1);
    screenshot("tray-not-running.png");
    ASSERT_EQ(run({STANDIN, "daemon", "start"}), 0);
    EXPECT_TRUE(eventually([this] { return shown_icon() == TrayStatus::nothing_running; }, 20s));

    // A left click drops the popover just under the item, inside the screen.
    click_tray(1);
    ASSERT_TRUE(eventually([this] { return popover() && popover()->viewable; })) << "the popover did not show";
    // It fits its page ("No tunnels yet" and the menu), which is shorter than the size it was created with.
    EXPECT_TRUE(eventually([this] { return popover()->height > 100 && popover()->height < 320; }))
        << "height " << popover()->height;
    const Window panel = *popover();
    EXPECT_GE(panel.y, tray_height);
    EXPECT_LE(panel.y, tray_height + 12);
    EXPECT_LE(panel.x + panel.width, display.width() - 8);
    EXPECT_GE(panel.x + panel.width, display.width() - 8 - 24);
    screenshot("popover.png");
    // A second click hides it again (the debounce has long passed).
    std::this_thread::sleep_for(300ms);
    click_tray(1);
    EXPECT_TRUE(eventually([this] { return !popover()->viewable; }));

    // Closing the main window hides it; the application runs on.
    display.request_close(main_window()->id);
    EXPECT_TRUE(eventually([this] { return main_window() && !main_viewable(); })) << "the main window did not hide";
    EXPECT_EQ(waitpid(app, nullptr, WNOHANG), 0) << "closing the main window ended the application";
    screenshot("main-closed.png");

    // A second launch hands over and ends with 0; the first shows its main window again.
    EXPECT_EQ(run({RULVO_DESKTOP}), 0);
    EXPECT_TRUE(eventually([this] { return main_viewable(); })) << "the second launch did not bring it back";
    screenshot("second-launch.png");

    // "Quit Rulvo" from the status item's menu: the stand-in stops and the application exits 0.
    click_tray(3);
    std::this_thread::sleep_for(500ms);
    screenshot("menu.png");
    ASSERT_EQ(std::system("xdotool key Up sleep 0.2 key Return"), 0);
    int status = -1;
    const bool ended = eventually([&] { return waitpid(app, &status, WNOHANG) == app; }, 10s);
    ASSERT_TRUE(ended) << "the application did not quit";
    app = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(instance_socket))) << "the application left its instance socket";
    EXPECT_TRUE(eventually([this] { return !daemon_answers(); })) << "the stand-in still runs";
    screenshot("quit.png");

    // GTK, GLib and WebKit say "CRITICAL" when they are called wrongly; the application never should be.
    std::ifstream output(home / "app.out");
    for (std::string line; std::getline(output, line);) EXPECT_EQ(line.find("CRITICAL **"), std::string::npos) << line;
}

}  // namespace
