#include "daemon/state.hpp"
#include "runtime.hpp"

namespace rulvo_desktop_lib::daemon {

std::uint32_t Daemon::add_follow(Task task, std::optional<FollowOwner> owner) {
    // The map owns the handle; removing the entry aborts the task.
    auto owned = std::make_shared<Task>(std::move(task));
    return add_follow_abort([owned] { owned->abort(); }, std::move(owner));
}

}  // namespace rulvo_desktop_lib::daemon
