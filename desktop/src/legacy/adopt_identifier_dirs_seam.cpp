#include "legacy/seams.hpp"

namespace rulvo_desktop_lib::legacy {

// Nothing of the former application is adopted in this build.
void adopt_identifier_dirs(std::string_view) {}

}  // namespace rulvo_desktop_lib::legacy
