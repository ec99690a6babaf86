#pragma once
// The application handle: the platform, the runtime, the context, the shared state registered by type at start-up,
// and the UI events by payload type. Cheap to copy; safe to use from any thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "context.hpp"
#include "rulvo_platform/platform.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "runtime.hpp"

namespace rulvo_desktop_lib {

class App {
public:
    // `platform` and `runtime` outlive every copy of the handle.
    App(rulvo_platform::Platform& platform, Runtime& runtime, AppContext context);

    [[nodiscard]] rulvo_platform::Platform& platform() const { return *m_shared->platform; }
    [[nodiscard]] Runtime& runtime() const { return *m_shared->runtime; }
    [[nodiscard]] const AppContext& context() const { return m_shared->context; }

    // The state registered for T. Asking for a type never registered is a programming error: it is logged and the
    // process ends.
    template <class T>
    [[nodiscard]] T& state() const {
        return *static_cast<T*>(find_state(typeid(T)));
    }

    // Registers T built from `args`; start-up only. A second registration of one type keeps the first.
    template <class T, class... A>
    void manage(A&&... args) {
        std::shared_ptr<void> value = std::make_shared<T>(std::forward<A>(args)...);
        add_state(typeid(T), std::move(value));
    }

    // The UI event names by payload type, recorded once by the setup hook.
    void mount_event(std::type_index payload, std::string name);
    [[nodiscard]] std::optional<std::string> event_name(std::type_index payload) const;

    // Writes `payload` with its record writer and emits it under the name registered for its type, to every window
    // or to one. An unregistered payload type is a programming error: asserted, logged and refused.
    template <class Payload>
    rulvo_platform::Result<void> emit(const Payload& payload) const {
        auto name = event_name(typeid(Payload));
        if (!name) return unregistered(typeid(Payload));
        return platform().emit(*name, rulvo_rpc::json::to_json(payload));
    }
    template <class Payload>
    rulvo_platform::Result<void> emit_to(std::string_view label, const Payload& payload) const {
        auto name = event_name(typeid(Payload));
        if (!name) return unregistered(typeid(Payload));
        return platform().emit_to(label, *name, rulvo_rpc::json::to_json(payload));
    }

    // Payloads already written, each an event of Payload's name, to every window in one delivery (see
    // Platform::emit_batch). `delivered` runs on the main thread once the pages have run it, even when it failed.
    template <class Payload>
    rulvo_platform::Result<void> emit_batch(std::span<const std::string> payloads_json,
                                            std::function<void()> delivered) const {
        auto name = event_name(typeid(Payload));
        if (!name) {
            if (delivered) delivered();
            return unregistered(typeid(Payload));
        }
        return platform().emit_batch(*name, payloads_json, std::move(delivered));
    }

    // The program's arguments, the program path first.
    [[nodiscard]] const std::vector<std::string>& args() const { return m_shared->args; }
    void set_args(std::vector<std::string> args);

private:
    struct Shared {
        rulvo_platform::Platform* platform;
        Runtime* runtime;
        AppContext context;
        std::vector<std::string> args;
        mutable std::mutex mutex;  // guards the two tables
        std::map<std::type_index, std::shared_ptr<void>> states;
        std::map<std::type_index, std::string> events;
    };

    [[nodiscard]] void* find_state(std::type_index type) const;
    void add_state(std::type_index type, std::shared_ptr<void> value);
    [[nodiscard]] static rulvo_platform::Result<void> unregistered(std::type_index payload);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace rulvo_desktop_lib
