#include "lib/commands_seam.hpp"

#include "rulvo_rpc/json/writer.hpp"

namespace rulvo_desktop_lib {

// Until the command surface is built the list is empty and every call is refused as unknown.
std::span<const std::string_view> command_names() { return {}; }

void dispatch(App, rulvo_platform::Invocation invocation) {
    std::string message;
    rulvo_rpc::json::write_string(message, "command " + invocation.command + " not found");
    invocation.reply.error(std::move(message));
}

}  // namespace rulvo_desktop_lib
