// Measures a GUI program from outside, the same way for any program:
//   rulvo_startup_probe [--idle S] [--timeout S] [--log FILE] -- PROGRAM ARGS...
// starts PROGRAM in a process group of its own, polls the X display until the largest viewable top-level window shows
// painted page content (pixels other than the window's one background colour), waits S idle seconds (default 10),
// sums the resident memory (RSS and PSS) of the program and all its descendants (WebKit's web and network processes),
// ends them and prints one line: "paint_ms=... pss_kb=... rss_kb=... processes=...".
//   rulvo_startup_probe --summary NAME=FILE NAME=FILE [--aim RATIO]
// prints the medians of such lines per program and the second program's ratios against the first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "rulvo_startup_probe: %s\n", message.c_str());
    std::exit(2);
}

// A window that goes away between two requests answers BadWindow or BadMatch; the next poll looks again.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct Found {
    Window window = 0;
    int width = 0;
    int height = 0;
};

// The largest viewable child of the root window: with one program on a private display, its main window.
std::optional<Found> largest_window(Display* display) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Found> best;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
        if (attributes.map_state != IsViewable || attributes.width < 200 || attributes.height < 200) continue;
        if (!best || attributes.width * attributes.height > best->width * best->height) {
            best = Found{children[i], attributes.width, attributes.height};
        }
    }
    if (children != nullptr) XFree(children);
    return best;
}

// Painted: at least a few hundred pixels (text, borders, controls) differ from the window's most common colour.
// A mapped window whose page has not painted yet is one flat background colour.
bool shows_content(Display* display, const Found& found) {
    XImage* image = XGetImage(display, found.window, 0, 0, static_cast<unsigned>(found.width),
                              static_cast<unsigned>(found.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::unordered_map<unsigned long, int> histogram;
    int samples = 0;
    for (int y = 0; y < found.height; y += 2) {
        for (int x = 0; x < found.width; x += 2) {
            ++histogram[XGetPixel(image, x, y)];
            ++samples;
        }
    }
    XDestroyImage(image);
    int dominant = 0;
    for (const auto& [pixel, n] : histogram) dominant = std::max(dominant, n);
    return samples - dominant >= 100;  // every second pixel of every second row: some 400 pixels
}

std::map<int, int> parent_map() {
    std::map<int, int> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name is in parentheses and may hold spaces: the fields after the last ")" are plain.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        parents[pid] = ppid;
    }
    return parents;
}

std::vector<int> process_tree(int root) {
    const auto parents = parent_map();
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

struct Memory {
    long pss_kb = 0;
    long rss_kb = 0;
};

Memory memory_of(int pid) {
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    // The first line names the rolled-up range; the rest are "Key:   value kB".
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        if (!(fields >> key >> value)) continue;
        if (key == "Rss:") memory.rss_kb = value;
        if (key == "Pss:") memory.pss_kb = value;
    }
    return memory;
}

bool alive(int pid) { return kill(pid, 0) == 0; }

void end_tree(int child, const std::vector<int>& tree) {
    kill(-child, SIGTERM);
    for (int pid : tree) kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (Clock::now() < deadline && waitpid(child, &status, WNOHANG) == 0) std::this_thread::sleep_for(20ms);
    for (int pid : tree) {
        if (alive(pid)) kill(pid, SIGKILL);
    }
    waitpid(child, &status, 0);
    // The next run must start on a quiet machine: wait for the helpers to be gone too.
    const auto quiet = Clock::now() + 5s;
    while (Clock::now() < quiet && std::ranges::any_of(tree, [](int pid) { return pid != 0 && alive(pid); })) {
        std::this_thread::sleep_for(20ms);
    }
}

int measure(double idle_seconds, double timeout_seconds, const std::string& log, std::vector<char*> command) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) die("cannot open the display");
    XSetErrorHandler(ignore_x_errors);
    if (largest_window(display)) die("a window is already on the display; run each program on a display of its own");

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) die("cannot fork");
    if (child == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        command.push_back(nullptr);
        execvp(command[0], command.data());
        _exit(127);
    }
    setpgid(child, child);

    std::optional<double> paint_ms;
    const auto deadline = start + std::chrono::duration<double>(timeout_seconds);
    while (!paint_ms) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            die(std::string("the program ended before it painted: ") + command[0]);
        if (Clock::now() > deadline) {
            end_tree(child, process_tree(child));
            die("no painted page before the time-out");
        }
        if (const auto found = largest_window(display); found && shows_content(display, *found)) {
            paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(5ms);
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) die("the program ended while idle");
    const std::vector<int> tree = process_tree(child);
    Memory total;
    for (int pid : tree) {
        const Memory m = memory_of(pid);
        total.pss_kb += m.pss_kb;
        total.rss_kb += m.rss_kb;
    }
    end_tree(child, tree);
    XCloseDisplay(display);
    std::printf("paint_ms=%.1f pss_kb=%ld rss_kb=%ld processes=%zu\n", *paint_ms, total.pss_kb, total.rss_kb,
                tree.size());
    return 0;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::string name;
    std::map<std::string, std::vector<double>> values;  // by key: paint_ms, pss_kb, rss_kb, processes
};

Series read_series(const std::string& argument) {
    const auto equals = argument.find('=');
    if (equals == std::string::npos) die("a summary takes NAME=FILE, not " + argument);
    Series series{argument.substr(0, equals), {}};
    std::ifstream in(argument.substr(equals + 1));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            const auto eq = field.find('=');
            if (eq == std::string::npos) continue;
            series.values[field.substr(0, eq)].push_back(std::strtod(field.c_str() + eq + 1, nullptr));
        }
    }
    for (const char* key : {"paint_ms", "pss_kb", "rss_kb"}) {
        if (series.values[key].empty()) die("no measured runs of " + series.name);
    }
    return series;
}

int summarize(const Series& base, const Series& app, double aim) {
    auto med = [](const Series& s, const char* key) { return median(s.values.at(key)); };
    const std::size_t runs = std::min(base.values.at("paint_ms").size(), app.values.at("paint_ms").size());
    std::printf("%zu runs each; medians\n", runs);
    for (const Series* s : {&base, &app}) {
        std::printf("  %-13s first painted page %7.1f ms   PSS %7.1f MB   RSS %7.1f MB   processes %.0f\n",
                    s->name.c_str(), med(*s, "paint_ms"), med(*s, "pss_kb") / 1024, med(*s, "rss_kb") / 1024,
                    med(*s, "processes"));
    }
    bool met = true;
    auto ratio = [&](const char* what, const char* key, bool judged) {
        const double r = med(app, key) / med(base, key);
        if (judged) met = met && r <= aim;
        std::printf("%s: %s %.2fx %s", what, app.name.c_str(), r, base.name.c_str());
        if (judged) std::printf("; aim at most %.2fx: %s", aim, r <= aim ? "met" : "MISSED");
        std::printf("\n");
    };
    ratio("cold start to first painted page", "paint_ms", true);
    // RSS is judged: PSS splits shared library pages with whatever else maps them, so other WebKit programs on the
    // machine move it from run to run. Both programs run the same kinds of processes, so RSS compares like with like.
    ratio("memory after the idle wait (summed RSS)", "rss_kb", true);
    ratio("memory after the idle wait (summed PSS, shares pages with other programs)", "pss_kb", false);
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--summary") {
        double aim = 1.2;
        std::vector<std::string> series_args;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--aim" && i + 1 < args.size()) {
                aim = std::strtod(args[++i].c_str(), nullptr);
            } else {
                series_args.push_back(args[i]);
            }
        }
        if (series_args.size() != 2) die("--summary takes two NAME=FILE arguments: the baseline, then the program");
        return summarize(read_series(series_args[0]), read_series(series_args[1]), aim);
    }

    double idle = 10;
    double timeout = 60;
    std::string log = "/dev/null";
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (i + 1 >= args.size()) die("missing value after " + args[i]);
        if (args[i] == "--idle") {
            idle = std::strtod(args[++i].c_str(), nullptr);
        } else if (args[i] == "--timeout") {
            timeout = std::strtod(args[++i].c_str(), nullptr);
        } else if (args[i] == "--log") {
            log = args[++i];
        } else {
            die("unknown option " + args[i]);
        }
    }
    if (i + 1 >= args.size())
        die("usage: rulvo_startup_probe [--idle S] [--timeout S] [--log FILE] -- PROGRAM ARGS...");
    std::vector<char*> command;
    for (std::size_t j = i + 1; j < args.size(); ++j) command.push_back(argv[j + 1]);
    return measure(idle, timeout, log, command);
}
