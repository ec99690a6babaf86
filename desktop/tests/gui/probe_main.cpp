// Runs the real GTK backend on the fixture page and prints, as one JSON object, what each page
// reported and whether the status item was embedded. Options: --tray, --screenshot <file>.
// With --instance it instead prints its single-instance role as one JSON line and, with --wait-handover,
// a second line with the first launch handed over to it. --identifier <id> renames the application.
// With --click-tray it also clicks the embedded status item (left, then right) and picks the menu's item
// with the keyboard; the report lists the status-item and menu events.
// With --focus it shows the popover panel and then focuses the main window; the report lists window events.
// With --restart the program restarts itself once through the platform and only the second run reports.
// With --foreign the main page tries to leave for a loopback web server, the popover window is then made to
// load a page from that server, which tries the bridge, and the report says what each achieved.
#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "context.hpp"
#include "loopback_http.hpp"
#include "rulvo_platform/gtk_platform.hpp"

namespace rulvo_fixture {
rulvo_platform::AssetTable embedded_assets();
}

namespace {

namespace json = boost::json;
namespace platform = rulvo_platform;
using namespace std::chrono_literals;

struct Options {
    bool tray = false;
    bool instance = false;
    bool wait_handover = false;
    bool restart = false;
    bool click_tray = false;
    bool focus = false;
    bool foreign = false;
    std::string identifier;
    std::string screenshot;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tray") options.tray = true;
        if (args[i] == "--instance") options.instance = true;
        if (args[i] == "--wait-handover") options.wait_handover = true;
        if (args[i] == "--restart") options.restart = true;
        if (args[i] == "--click-tray") options.click_tray = true;
        if (args[i] == "--focus") options.focus = true;
        if (args[i] == "--foreign") options.foreign = true;
        if (args[i] == "--identifier" && i + 1 < args.size()) options.identifier = args[++i];
        if (args[i] == "--screenshot" && i + 1 < args.size()) options.screenshot = args[++i];
    }

    // Standard output carries the report only.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("probe"));
    auto context = rulvo_desktop_lib::run::inner();
    context.shell.assets = rulvo_fixture::embedded_assets();
    if (!options.identifier.empty()) context.shell.identifier = options.identifier;
    auto created = platform::GtkPlatform::create(context.shell, args);
    if (!created) {
        std::cerr << "probe: " << created.error().message << "\n";
        return 2;
    }
    platform::GtkPlatform& shell = **created;

    if (options.instance) {
        const auto role = shell.single_instance(args, "/probe", [&](std::vector<std::string> handed, std::string cwd) {
            json::array list(handed.begin(), handed.end());
            std::cout << json::serialize(json::object{{"handed", list}, {"cwd", cwd}}) << std::endl;
            shell.exit(0);
        });
        if (!role) {
            std::cerr << "probe: " << role.error().message << "\n";
            return 2;
        }
        const bool primary = *role == platform::InstanceRole::primary;
        std::cout << json::serialize(json::object{{"role", primary ? "primary" : "handed_over"}}) << std::endl;
        if (!primary || !options.wait_handover) return 0;
        std::thread([&shell] {
            std::this_thread::sleep_for(30s);
            shell.exit(3);
        }).detach();
        const auto waited = shell.run(nullptr);
        return waited ? *waited : 2;
    }

    std::mutex mutex;
    json::object reports;
    json::array tray_events;
    json::array menu_events;
    json::array window_events;
    std::atomic<bool> finishing = false;
    std::vector<std::thread> threads;
    std::condition_variable answered;
    std::optional<std::string> still_here;  // where the main page says it is, when asked

    // The foreign page tries one application command and one shell operation granted to its window, then
    // posts what it got back to its own server.
    std::optional<rulvo_probe::LoopbackHttp> elsewhere;
    if (options.foreign) {
        elsewhere.emplace(std::map<std::string, std::string>{
            {"/stray", "<!doctype html><title>Strayed</title><p>The application's page left for another site.</p>"},
            {"/foreign", R"(<!doctype html><title>Elsewhere</title><script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.rulvo;
async function attempt(cmd, args) {
  if (!handler) return 'no bridge';
  try { return await handler.postMessage({ cmd, args }); } catch (error) { return 'threw ' + error; }
}
(async () => {
  const results = {
    command: await attempt('whoami', {}),
    shell: await attempt('plugin:clipboard-manager|write_text', { text: 'from elsewhere' }),
  };
  await fetch('/report', { method: 'POST', body: JSON.stringify(results) });
})();
</script>)"},
        });
        if (!elsewhere->listening()) std::cerr << "probe: the loopback server could not listen\n";
    }

    auto visit_elsewhere = [&] {
        json::object seen;
        // A stray `location` change in the main page, then a page from elsewhere forced into the popover.
        const std::string stray = json::serialize(json::object{{"url", elsewhere->base_url() + "/stray"}});
        if (!shell.emit_to("main", "probe-stray", stray)) std::cerr << "probe: the stray event failed\n";
        if (!shell.force_load("menubar", elsewhere->base_url() + "/foreign")) std::cerr << "probe: no forced load\n";
        const auto posted = elsewhere->await_post("/report", 10s);
        seen["report"] = posted ? json::parse(*posted) : json::value(nullptr);
        // By now the stray navigation, had it been let through, would have replaced the main page.
        if (!shell.emit_to("main", "probe-still-here", "{}")) std::cerr << "probe: the still-here event failed\n";
        {
            std::unique_lock lock(mutex);
            answered.wait_for(lock, 5s, [&] { return still_here.has_value(); });
            seen["still_here"] = still_here ? json::value(*still_here) : json::value(nullptr);
        }
        json::array paths;
        for (const std::string& path : elsewhere->requested_paths()) paths.emplace_back(path);
        seen["requests"] = std::move(paths);
        std::scoped_lock lock(mutex);
        reports["elsewhere"] = std::move(seen);
    };

    auto finish = [&] {
        // Off the main thread, so the loop keeps drawing while we wait and take the picture.
        bool embedded = false;
        if (options.tray) {
            for (int i = 0; i < 50 && !embedded; ++i) {
                embedded = shell.status_item_embedded("rulvo");
                if (!embedded) std::this_thread::sleep_for(100ms);
            }
        }
        if (embedded && options.click_tray) {
            // The tray host sits at the top right corner; its only icon is 32 pixels square.
            const char* click =
                "xdotool mousemove $(($(xdotool getdisplaygeometry | cut -d' ' -f1) - 16)) 16 click 1 "
                "sleep 0.3 click 3 sleep 0.5";
            if (std::system(click) != 0) std::cerr << "probe: clicking the status item failed\n";
        }
        if (options.focus) {
            // From this worker thread each call is handed to the main loop and waited for.
            if (!shell.prepare_panel("menubar") || !shell.show_panel("menubar")) std::cerr << "probe: no panel\n";
            std::this_thread::sleep_for(500ms);
            if (!shell.focus_window("main")) std::cerr << "probe: main refused the focus\n";
            std::this_thread::sleep_for(500ms);
        }
        if (options.foreign) visit_elsewhere();
        std::this_thread::sleep_for(1500ms);  // lets the page's storage reach the disk
        const bool restarted = std::getenv("RULVO_PROBE_RESTARTED") != nullptr;
        if (options.restart && !restarted) {
            setenv("RULVO_PROBE_RESTARTED", "1", 1);
            shell.restart();
            return;
        }
        if (!options.screenshot.empty()) {
            const std::string command = fmt::format("import -window root '{}'", options.screenshot);
            if (std::system(command.c_str()) != 0) std::cerr << "probe: the screenshot failed\n";
        }
        if (embedded && options.click_tray) {
            // The menu opened by the right click has the keyboard; choose its first item.
            if (std::system("xdotool key Down sleep 0.2 key Return sleep 0.5") != 0) {
                std::cerr << "probe: choosing the menu item failed\n";
            }
        }
        {
            std::scoped_lock lock(mutex);
            reports["tray_embedded"] = embedded;
            reports["restarted"] = restarted;
            reports["tray_events"] = tray_events;
            reports["menu_events"] = menu_events;
            reports["window_events"] = window_events;
            std::cout << json::serialize(reports) << std::endl;
        }
        shell.exit(0);
    };

    shell.set_tray_event_handler([&](const std::string& id, const platform::TrayEvent& event) {
        static constexpr const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
        static constexpr const char* buttons[] = {"left", "right", "middle"};
        std::scoped_lock lock(mutex);
        tray_events.push_back(
            json::object{{"id", id},
                         {"kind", kinds[static_cast<int>(event.kind)]},
                         {"button", buttons[static_cast<int>(event.button)]},
                         {"state", event.state == platform::ButtonState::up ? "up" : "down"},
                         {"rect", json::array{event.rect.x, event.rect.y, event.rect.width, event.rect.height}},
                         {"units", event.rect.units == platform::RectUnits::logical ? "logical" : "physical"}});
    });
    shell.set_window_event_handler([&](const platform::WindowEvent& event) {
        static constexpr const char* kinds[] = {"close_requested", "focused", "focus_lost", "full_screen_changed",
                                                "page_replaced"};
        std::scoped_lock lock(mutex);
        window_events.push_back(json::array{event.label, kinds[static_cast<int>(event.kind)]});
        return platform::CloseResponse::allow;
    });
    shell.set_menu_handler([&](const std::string& item, const std::string& menu) {
        std::scoped_lock lock(mutex);
        menu_events.push_back(json::array{item, menu});
    });

    shell.set_command_handler([&](platform::Invocation call) {
        if (call.command == "echo") return call.reply.ok(call.args_json);
        if (call.command == "fail") {
            return call.reply.error(
                R"({"code":"not_found","message":"no site \"x\" </script>","hint":"check the id"})");
        }
        if (call.command == "whoami") return call.reply.ok(json::serialize(json::string(call.window_label)));
        if (call.command == "emit_probe_events") {
            for (int n = 1; n <= 3; ++n) {
                const std::string payload = json::serialize(json::object{{"n", n}, {"text", "</script>\xE2\x80\xA8"}});
                if (auto sent = shell.emit_to(call.window_label, "probe-event", payload); !sent) {
                    return call.reply.error(json::serialize(json::string(sent.error().message)));
                }
            }
            return call.reply.ok("null");
        }
        if (call.command == "still_here") {
            {
                std::scoped_lock lock(mutex);
                still_here = json::value_to<std::string>(json::parse(call.args_json).at("href"));
            }
            answered.notify_all();
            return call.reply.ok("null");
        }
        if (call.command == "report") {
            {
                std::scoped_lock lock(mutex);
                reports[call.window_label] = json::parse(call.args_json);
            }
            call.reply.ok("null");
            // The main page's report ends the run; the hidden popover page has loaded by then as well.
            if (call.window_label == "main" && !finishing.exchange(true)) threads.emplace_back(finish);
            return;
        }
        call.reply.error(json::serialize(json::string("command " + call.command + " not found")));
    });

    threads.emplace_back([&] {
        std::this_thread::sleep_for(20s);
        if (finishing.exchange(true)) return;
        std::cerr << "probe: no report from the main page\n";
        shell.exit(3);
    });
    threads.back().detach();
    threads.pop_back();

    const auto ran = shell.run([&]() -> platform::Result<void> {
        if (!options.tray) return {};
        const auto icon = context.default_window_icon;
        return shell.create_status_item(platform::StatusItemSpec{
            "rulvo",
            platform::Icon{
                {icon.begin(), icon.end()}, rulvo_desktop_lib::window_icon_size, rulvo_desktop_lib::window_icon_size},
            false, "Rulvo: not running",
            platform::Menu{{platform::MenuAction{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"}}}, false});
    });
    for (auto& thread : threads) thread.join();
    if (!ran) {
        std::cerr << "probe: " << ran.error().message << "\n";
        return 2;
    }
    return *ran;
}
