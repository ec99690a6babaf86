#pragma once
// The dispatcher arm and the description of a command, both made from its body's signature. A body is a free function
// whose parameters are, in order, what the shell supplies (`App`, `daemon::Daemon&`, `updater::PendingUpdate&`, the
// calling page's `Caller`) and
// then what the argument object holds; it answers a value, a `std::expected<T, TunnelError>` or nothing, directly
// (synchronous) or as an awaitable (asynchronous). Heavy: include only where a command table is built.
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app.hpp"
#include "caller.hpp"
#include "commands/command_entry.hpp"
#include "daemon/state.hpp"
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/codec.hpp"
#include "runtime.hpp"
#include "updater/pending_update.hpp"

namespace rulvo_desktop_lib::command_arm {

namespace json = rulvo_rpc::json;
using rulvo_rpc::error::TunnelError;

// The shell's own refusals travel as a JSON string.
[[nodiscard]] std::string shell_message(std::string_view text);
// "invalid args `{key}` for command `{command}`: {reason}"
[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// The argument object of a call; an argument value that is not an object holds no keys.
[[nodiscard]] boost::json::object argument_object(std::string_view args_json);
// A failed command's error value.
[[nodiscard]] std::string error_value(const TunnelError& error);

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<std::expected<T, TunnelError>> : std::true_type {};

template <class T>
struct is_awaitable : std::false_type {};
template <class T, class E>
struct is_awaitable<boost::asio::awaitable<T, E>> : std::true_type {
    using value_type = T;
};

// What the call of a body answers once it has run (the awaited value for an asynchronous body).
template <class R>
struct Answered {
    using type = R;
};
template <class T, class E>
struct Answered<boost::asio::awaitable<T, E>> {
    using type = T;
};

// The shell-supplied parameters; every other parameter is read from the argument object.
template <class P>
struct Param {
    using Held = std::remove_cvref_t<P>;
    static constexpr bool from_arguments = true;
};
template <class P>
requires std::same_as<std::remove_cvref_t<P>, App>
struct Param<P> {
    using Held = App;
    static constexpr bool from_arguments = false;
    static Held supply(const App& app, std::string_view) { return app; }
};
template <>
struct Param<daemon::Daemon&> {
    using Held = std::reference_wrapper<daemon::Daemon>;
    static constexpr bool from_arguments = false;
    static Held supply(const App& app, std::string_view) { return std::ref(app.state<daemon::Daemon>()); }
};
template <>
struct Param<updater::PendingUpdate&> {
    using Held = std::reference_wrapper<updater::PendingUpdate>;
    static constexpr bool from_arguments = false;
    static Held supply(const App& app, std::string_view) { return std::ref(app.state<updater::PendingUpdate>()); }
};
template <>
struct Param<Caller> {
    using Held = Caller;
    static constexpr bool from_arguments = false;
    static Held supply(const App&, std::string_view window) { return Caller{std::string(window)}; }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// One parameter from the argument object. A required one must be present, and null is a value of the wrong type; for
// an optional one a missing key and null both mean absent.
template <class T>
std::expected<T, std::string> read_argument(const boost::json::object& args, std::string_view key,
                                            std::string_view command) {
    const boost::json::value* value = args.if_contains(key);
    if constexpr (is_optional<T>::value) {
        if (value == nullptr || value->is_null()) return T{};
        auto read = json::read_value<typename T::value_type>(*value);
        if (!read) return std::unexpected(invalid_args(key, command, read.error().message));
        return T{std::move(*read)};
    } else {
        if (value == nullptr)
            return std::unexpected(
                invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
        auto read = json::read_value<T>(*value);
        if (!read) return std::unexpected(invalid_args(key, command, read.error().message));
        return std::move(*read);
    }
}

template <auto Body>
struct Signature;
template <class R, class... P, R (*Body)(P...)>
struct Signature<Body> {
    using Result = R;
    using Answer = typename Answered<R>::type;
    using Held = std::tuple<typename Param<P>::Held...>;
    static constexpr bool asynchronous = is_awaitable<R>::value;
    static constexpr std::size_t argument_count = (std::size_t{0} + ... + (Param<P>::from_arguments ? 1 : 0));

    // For each parameter, the index of its key among the arguments.
    static constexpr std::array<std::size_t, sizeof...(P)> key_index = [] {
        constexpr std::array<bool, sizeof...(P)> from_arguments{Param<P>::from_arguments...};
        std::array<std::size_t, sizeof...(P)> out{};
        std::size_t next = 0;
        for (std::size_t i = 0; i < sizeof...(P); ++i) {
            out[i] = next;
            if (from_arguments[i]) ++next;
        }
        return out;
    }();

    // Every parameter in order; the first that cannot be read is the failure and nothing after it is read.
    static std::expected<Held, std::string> read(const CommandEntry& entry, const App& app, std::string_view window,
                                                 const boost::json::object& args) {
        return read_each(entry, app, window, args, std::index_sequence_for<P...>{});
    }

    template <std::size_t... I>
    static std::expected<Held, std::string> read_each(const CommandEntry& entry, const App& app,
                                                      std::string_view window, const boost::json::object& args,
                                                      std::index_sequence<I...>) {
        std::tuple<std::optional<typename Param<P>::Held>...> slots;
        std::string failure;
        [[maybe_unused]] const auto one = [&]<std::size_t At, class Q>(std::integral_constant<std::size_t, At>,
                                                                       std::type_identity<Q>) {
            if constexpr (Param<Q>::from_arguments) {
                auto read = read_argument<typename Param<Q>::Held>(args, entry.keys[key_index[At]], entry.name);
                if (!read) {
                    failure = std::move(read.error());
                    return false;
                }
                std::get<At>(slots).emplace(std::move(*read));
            } else {
                std::get<At>(slots).emplace(Param<Q>::supply(app, window));
            }
            return true;
        };
        if (!(one(std::integral_constant<std::size_t, I>{}, std::type_identity<P>{}) && ...))
            return std::unexpected(std::move(failure));
        return Held{std::move(*std::get<I>(slots))...};
    }

    static void describe_arguments(const CommandEntry& entry, json::TypeRegistry& registry,
                                   std::vector<CommandArgument>& out) {
        std::size_t key = 0;
        [[maybe_unused]] const auto one = [&]<class Q>(std::type_identity<Q>) {
            if constexpr (Param<Q>::from_arguments)
                out.push_back(
                    CommandArgument{std::string(entry.keys[key++]), json::describe<typename Param<Q>::Held>(registry)});
        };
        (one(std::type_identity<P>{}), ...);
    }
};

// The answer of a body that has run: the value, the error object, or null.
template <class A>
void answer(rulvo_platform::Reply& reply, A&& result) {
    using T = std::remove_cvref_t<A>;
    if constexpr (is_expected<T>::value) {
        if (!result) {
            reply.error(error_value(result.error()));
        } else if constexpr (std::is_void_v<typename T::value_type>) {
            reply.ok("null");
        } else {
            reply.ok(json::to_json(*result));
        }
    } else {
        reply.ok(json::to_json(result));
    }
}

template <auto Body>
void run_sync(const CommandEntry& entry, App app, rulvo_platform::Invocation invocation) {
    using S = Signature<Body>;
    const boost::json::object args = argument_object(invocation.args_json);
    auto params = S::read(entry, app, invocation.window_label, args);
    if (!params) return invocation.reply.error(shell_message(params.error()));
    if constexpr (std::is_void_v<typename S::Answer>) {
        std::apply(Body, std::move(*params));
        invocation.reply.ok("null");
    } else {
        answer(invocation.reply, std::apply(Body, std::move(*params)));
    }
}

// The task of an asynchronous call: it owns the call and answers it when the body has finished.
template <auto Body>
boost::asio::awaitable<void> run_task(const CommandEntry* entry, App app, rulvo_platform::Invocation invocation) {
    using S = Signature<Body>;
    const boost::json::object args = argument_object(invocation.args_json);
    // Arguments first: an unreadable one is answered before the daemon is asked anything.
    auto params = S::read(*entry, app, invocation.window_label, args);
    if (!params) {
        invocation.reply.error(shell_message(params.error()));
        co_return;
    }
    if constexpr (std::is_void_v<typename S::Answer>) {
        co_await std::apply(Body, std::move(*params));
        invocation.reply.ok("null");
    } else {
        answer(invocation.reply, co_await std::apply(Body, std::move(*params)));
    }
}

template <auto Body>
void run_async(const CommandEntry& entry, App app, rulvo_platform::Invocation invocation) {
    Runtime& runtime = app.runtime();
    // Detached: the task answers through the call it owns.
    runtime.spawn(run_task<Body>(&entry, std::move(app), std::move(invocation)));
}

template <auto Body>
constexpr auto arm() {
    if constexpr (Signature<Body>::asynchronous) {
        return &run_async<Body>;
    } else {
        return &run_sync<Body>;
    }
}

template <class A>
CommandResult describe_result(json::TypeRegistry& registry) {
    if constexpr (std::is_void_v<A>) {
        return CommandResult{CommandResult::Form::none, std::nullopt, std::nullopt};
    } else if constexpr (is_expected<A>::value) {
        std::optional<json::TypeRef> ok;
        if constexpr (!std::is_void_v<typename A::value_type>) ok = json::describe<typename A::value_type>(registry);
        return CommandResult{CommandResult::Form::typed, std::move(ok), json::describe<TunnelError>(registry)};
    } else {
        return CommandResult{CommandResult::Form::plain, json::describe<A>(registry), std::nullopt};
    }
}

template <auto Body>
CommandDescription describe(const CommandEntry& entry, json::TypeRegistry& registry) {
    using S = Signature<Body>;
    CommandDescription out;
    out.asynchronous = entry.asynchronous;
    out.name = std::string(entry.name);
    S::describe_arguments(entry, registry, out.arguments);
    out.result = describe_result<typename S::Answer>(registry);
    out.docs = json::stored_doc(entry.docs);
    return out;
}

}  // namespace rulvo_desktop_lib::command_arm

namespace rulvo_desktop_lib {

// One entry of the command list, with one key per parameter read from the argument object.
template <auto Body, class... Keys>
consteval CommandEntry command(std::string_view name, std::string_view docs, Keys... keys) {
    using S = command_arm::Signature<Body>;
    static_assert(sizeof...(Keys) == S::argument_count, "one key per parameter read from the argument object");
    return CommandEntry{name, S::asynchronous,          {std::string_view(keys)...},
                        docs, command_arm::arm<Body>(), &command_arm::describe<Body>};
}

}  // namespace rulvo_desktop_lib
