#include "lib/run.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "daemon/state.hpp"
#include "daemon/supervise.hpp"
#include "legacy/adopt.hpp"
#include "lib/command_list.hpp"
#include "lib/events.hpp"
#include "log.hpp"
#include "shell/main_window.hpp"
#include "shell/status_item.hpp"
#include "updater/extension.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_lib {

namespace platform = rulvo_platform;

namespace {

Exit failed(int status, std::string message) { return Exit{status, std::move(message)}; }

}  // namespace

std::expected<AppContext, Exit> build_context_on_thread(const std::function<AppContext()>& builder) {
    struct Job {
        const std::function<AppContext()>* builder;
        std::optional<AppContext> context;
        std::string failure;
    } job{&builder, std::nullopt, {}};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* work = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "gen-app-context");
            try {
                work->context = (*work->builder)();
            } catch (const std::exception& error) {
                work->failure = error.what();
            } catch (...) {
                work->failure = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return std::unexpected(
            failed(1, fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(started))));
    pthread_join(thread, nullptr);
    if (!job.context) {
        return std::unexpected(
            failed(context_failure_status,
                   fmt::format("the generated application context panicked during creation: {}", job.failure)));
    }
    return std::move(*job.context);
}

// What the setup hook takes with it.
struct Launch::Pending {
    EventRegistry events;
    std::function<void(const App&)> adopt_autostart;
    std::function<boost::asio::awaitable<void>(App)> supervise;
};

Launch::~Launch() {
    // Tasks stop before the state they use goes; the handlers' copies of the handle go before the runtime, so the
    // shared state (the daemon client among it) never outlives the io_context it runs on.
    if (m_runtime) m_runtime->stop();
    if (m_platform) release_handlers(*m_platform);
    m_app.reset();
    // The platform goes before the runtime, whose pending tasks may still hold copies of the handle: those go with
    // the io_context they run on.
    m_platform.reset();
    m_runtime.reset();
}

void release_handlers(platform::Platform& shell) {
    shell.set_command_handler({});
    shell.set_run_event_handler({});
    shell.set_window_event_handler({});
    shell.set_tray_event_handler({});
    shell.set_menu_handler({});
}

std::expected<std::unique_ptr<Launch>, Exit> Launch::prepare(LaunchOptions options) {
    // 1 and 2: the command names and the six UI events.
    if (auto checked = check_command_names(command_names()); !checked)
        return std::unexpected(failed(1, checked.error()));
    auto events = application_events();
    if (!events) return std::unexpected(failed(1, events.error()));

    // 3: the application context, built on a thread with a large stack.
    auto context = build_context_on_thread(options.build_context ? options.build_context : run::inner);
    if (!context) return std::unexpected(context.error());

    // 4: the former identity's data folders, before logging exists.
    options.adopt_identifier_dirs(context->identity.identifier);

    // 5: the shell.
    auto made = options.make_platform(context->shell, options.args);
    if (!made) {
        return std::unexpected(
            failed(1, fmt::format("error while building the Rulvo desktop app: {}", made.error().message)));
    }
    std::unique_ptr<Launch> launch(new Launch());
    launch->m_platform = std::move(*made);
    launch->m_runtime = std::make_unique<Runtime>(options.runtime);
    launch->m_app.emplace(*launch->m_platform, *launch->m_runtime, std::move(*context));
    App& app = *launch->m_app;
    app.set_args(options.args);

    // 6: the shared state.
    app.manage<daemon::Daemon>();
    app.manage<updater::PendingUpdate>();
    auto update_extension = updater::default_extension(app.context());
    update_extension.settings.install.elevate = updater::elevate_with(app.platform());
    app.manage<updater::Extension>(std::move(update_extension));

    // 7: the command handler, the setup hook (kept until the loop is ready) and the window-event handler.
    platform::Platform& shell = *launch->m_platform;
    shell.set_command_handler([app](platform::Invocation invocation) { dispatch(app, std::move(invocation)); });
    launch->m_pending = std::make_shared<Pending>(
        Pending{std::move(*events), std::move(options.adopt_autostart), std::move(options.supervise)});
    shell.set_window_event_handler(
        [app](const platform::WindowEvent& event) { return shell::on_window_event(app, event); });

    // 8: the build sets the extensions up in order. A later launch hands over to the running one and ends here.
    // The platform keeps this callback to its end, so it holds no copy of the handle: the handle's shared state must
    // go before the runtime does. The callback only runs while the loop does, when the launch is alive.
    std::optional<App>* handle = &launch->m_app;
    auto role = shell.single_instance(options.args, options.working_dir,
                                      [handle](std::vector<std::string> args, std::string working_dir) {
                                          if (*handle)
                                              shell::hand_over(**handle, std::move(args), std::move(working_dir));
                                      });
    if (!role) {
        return std::unexpected(
            failed(1, fmt::format("error while building the Rulvo desktop app: {}", role.error().message)));
    }
    if (*role == platform::InstanceRole::handed_over) return std::unexpected(Exit{0, {}});

    const auto& identity = app.context().identity;
    std::filesystem::path log_dir;
    if (options.log_dir) {
        log_dir = *options.log_dir;
    } else {
        const auto state = shell.standard_folder(platform::StandardFolder::state);
        log_dir = state.value_or(std::filesystem::temp_directory_path()) / identity.identifier;
    }
    if (auto logging = set_up_log_outputs(log_dir, identity.product_name + ".log"); !logging) {
        return std::unexpected(
            failed(1, fmt::format("error while building the Rulvo desktop app: {}", logging.error())));
    }
    return launch;
}

Exit Launch::run() {
    App app = *m_app;
    platform::Platform& shell = *m_platform;
    shell.set_run_event_handler([app](platform::RunEvent event) {
        shell::on_run_event(app, event);
        // The window-state extension saves the main window as the process ends; visibility is never saved.
        if (event == platform::RunEvent::exit) (void)app.platform().save_window_state("main");
    });

    auto pending = std::move(m_pending);
    auto ran = shell.run([app, pending = std::move(pending)]() mutable -> platform::Result<void> {
        App handle = app;
        // The window-state extension restores the main window once it exists.
        if (handle.platform().has_window("main")) (void)handle.platform().restore_window_state("main");
        pending->events.mount(handle);
        if (auto ready = shell::setup(handle); !ready) {
            return platform::fail(fmt::format("error encountered during setup hook: {}", ready.error().message));
        }
        pending->adopt_autostart(handle);
        // The supervisor runs for the application's lifetime; its handle is dropped.
        handle.runtime().spawn(pending->supervise(handle));
        pending.reset();
        return {};
    });
    if (!ran) return failed(1, fmt::format("Failed to setup app: {}", ran.error().message));
    return Exit{*ran, {}};
}

}  // namespace rulvo_desktop_lib
