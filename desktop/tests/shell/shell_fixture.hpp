#pragma once
// An application on the fake platform: both windows created, the shared state registered, the UI events mounted and
// the shell's setup step run, as start-up leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app.hpp"
#include "context.hpp"
#include "daemon/state.hpp"
#include "lib/events.hpp"
#include "lib/run.hpp"
#include "rulvo_platform/fake_platform.hpp"
#include "runtime.hpp"
#include "shell/full_screen.hpp"
#include "shell/main_window.hpp"
#include "shell/popover.hpp"
#include "shell/status_item.hpp"
#include "updater/extension.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_test {

using Lines = std::vector<std::string>;

// An update known only by its version (and notes).
inline rulvo_desktop_lib::updater::UpdateHandle handle_of(std::string version, std::optional<std::string> notes = {}) {
    rulvo_desktop_lib::updater::UpdateHandle handle;
    handle.version = std::move(version);
    handle.notes = std::move(notes);
    return handle;
}

class ShellTest : public testing::Test {
protected:
    ShellTest() {
        rulvo_desktop_lib::shell::popover::reset_for_tests();
        rulvo_desktop_lib::shell::full_screen::cancel();
        app.manage<rulvo_desktop_lib::daemon::Daemon>();
        app.manage<rulvo_desktop_lib::updater::PendingUpdate>();
        app.manage<rulvo_desktop_lib::updater::Extension>(rulvo_desktop_lib::updater::default_extension(app.context()));
    }
    ~ShellTest() override {
        runtime.stop();
        rulvo_desktop_lib::release_handlers(fake);
        rulvo_desktop_lib::shell::popover::reset_for_tests();
    }

    // Creates the windows, mounts the events and runs the setup step; the record starts empty afterwards.
    void start(std::vector<std::string> args = {"rulvo-desktop"}) {
        app.set_args(args);
        // The handlers start-up installs.
        fake.set_window_event_handler([this](const rulvo_platform::WindowEvent& event) {
            return rulvo_desktop_lib::shell::on_window_event(app, event);
        });
        fake.set_run_event_handler(
            [this](rulvo_platform::RunEvent event) { rulvo_desktop_lib::shell::on_run_event(app, event); });
        ASSERT_TRUE(fake.single_instance(args, "/", [this](std::vector<std::string> handed, std::string dir) {
            rulvo_desktop_lib::shell::hand_over(app, std::move(handed), std::move(dir));
        }));
        auto ran = fake.run([this]() -> rulvo_platform::Result<void> {
            rulvo_desktop_lib::application_events()->mount(app);
            return rulvo_desktop_lib::shell::setup(app);
        });
        ASSERT_TRUE(ran) << ran.error().message;
        fake.clear_operations();
    }

    // The page of `label` listens to `event`, as the front end does.
    void listen(const std::string& label, const std::string& event) {
        fake.page_sends(label, rulvo_platform::Origin::local,
                        R"({"cmd":"plugin:event|listen","args":{"event":")" + event + R"(","handler":1}})");
    }

    // The messages delivered to the page of `label`.
    [[nodiscard]] Lines delivered(const std::string& label) const {
        Lines out;
        for (const auto& event : fake.delivered_events()) {
            if (event.label == label) out.push_back(event.message);
        }
        return out;
    }

    // The operations of the record that start with one of `names`.
    [[nodiscard]] Lines operations_named(std::initializer_list<std::string_view> names) const {
        Lines out;
        for (const std::string& line : fake.operations()) {
            const std::string_view name = std::string_view(line).substr(0, line.find(' '));
            if (std::ranges::find(names, name) != names.end()) out.push_back(line);
        }
        return out;
    }

    rulvo_platform::FakePlatform fake{rulvo_desktop_lib::run::inner().shell};
    rulvo_desktop_lib::Runtime runtime{{2, 1}};
    rulvo_desktop_lib::App app{fake, runtime, rulvo_desktop_lib::run::inner()};
};

}  // namespace rulvo_desktop_test
