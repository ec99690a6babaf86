# Writes OUTPUT: a C++ source whose function `tray::icon_bytes(index)` answers the bytes of the INPUTS (a ;-list of
# files) in order. Run with cmake -P.
set(body "")
set(index 0)
foreach(file IN LISTS INPUTS)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "constexpr std::uint8_t icon_${index}[] = {${bytes}};\n")
  math(EXPR index "${index} + 1")
endforeach()
set(cases "")
math(EXPR last "${index} - 1")
foreach(i RANGE ${last})
  string(APPEND cases "    case ${i}: return icon_${i};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from desktop/icons by desktop/cmake/embed_pngs.cmake; do not edit.
#include <cstddef>
#include <cstdint>
#include <span>

namespace rulvo_desktop_lib::tray {
namespace {
${body}}  // namespace

std::span<const std::uint8_t> icon_bytes(std::size_t index) {
    switch (index) {
${cases}    default: return {};
    }
}

}  // namespace rulvo_desktop_lib::tray
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
