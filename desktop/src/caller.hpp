#pragma once
// The window whose page called a command. The dispatcher supplies it from the native side; a page never names it.
#include <string>

namespace rulvo_desktop_lib {

struct Caller {
    std::string window;
};

}  // namespace rulvo_desktop_lib
