// Runs the real GTK backend with only the status item (no windows) and prints one JSON line for each
// status-item event and menu choice it receives; the log goes to the same output. It ends when "quit" is
// chosen, after 30 seconds, or, with --once, as soon as the loop runs.
#include <boost/json.hpp>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "context.hpp"
#include "rulvo_platform/gtk_platform.hpp"

namespace {

namespace json = boost::json;
namespace platform = rulvo_platform;

platform::Menu tray_menu() {
    return platform::Menu{{platform::MenuAction{"open", "Open Rulvo", true, std::nullopt}, platform::MenuSeparator{},
                           platform::MenuAction{"quit", "Quit Rulvo", true, "CmdOrCtrl+Q"}}};
}

void print(const json::object& line) { std::cout << json::serialize(line) << std::endl; }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const bool once = args.size() > 1 && args[1] == "--once";

    auto context = rulvo_desktop_lib::run::inner();
    context.shell.windows.clear();
    auto created = platform::GtkPlatform::create(context.shell, args);
    if (!created) {
        std::cerr << "probe: " << created.error().message << "\n";
        return 2;
    }
    platform::GtkPlatform& shell = **created;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (once) {
            lock.unlock();
            shell.exit(0);  // handed to the loop, so it ends once it runs
            return;
        }
        if (!ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) shell.exit(3);
    });

    shell.set_tray_event_handler([](const std::string& id, const platform::TrayEvent& event) {
        static constexpr const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
        static constexpr const char* buttons[] = {"left", "right", "middle"};
        print({{"tray", id},
               {"event", std::string(kinds[static_cast<int>(event.kind)]) + " " +
                             buttons[static_cast<int>(event.button)] + " " +
                             (event.state == platform::ButtonState::up ? "up" : "down")},
               {"rect", json::array{event.rect.x, event.rect.y, event.rect.width, event.rect.height}},
               {"units", event.rect.units == platform::RectUnits::logical ? "logical" : "physical"}});
    });
    shell.set_menu_handler([&](const std::string& item, const std::string& menu) {
        print({{"menu", item}, {"status_item", menu}});
        if (item == "quit") shell.exit(0);
    });

    const auto ran = shell.run([&]() -> platform::Result<void> {
        const auto icon = context.default_window_icon;
        return shell.create_status_item(platform::StatusItemSpec{
            "rulvo",
            platform::Icon{
                {icon.begin(), icon.end()}, rulvo_desktop_lib::window_icon_size, rulvo_desktop_lib::window_icon_size},
            true, "Rulvo: not running", tray_menu(), false});
    });
    {
        std::scoped_lock lock(mutex);
        done = true;
    }
    ended.notify_all();
    guard.join();
    if (!ran) {
        std::cerr << "probe: " << ran.error().message << "\n";
        return 2;
    }
    return *ran;
}
