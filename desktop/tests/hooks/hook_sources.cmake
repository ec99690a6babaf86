# The test hooks have one gate: no source of the application but the hooks' own reads a RULVO_TEST_ variable from the
# environment or looks at the test-build definition, so a build without the hooks compiled in has none.
file(GLOB_RECURSE sources "${SOURCE}/desktop/src/*.cpp" "${SOURCE}/desktop/src/*.hpp"
     "${SOURCE}/desktop/platform/*.cpp" "${SOURCE}/desktop/platform/*.hpp")
set(found "")
foreach(file IN LISTS sources)
  if(file MATCHES "/platform/(src/test_hooks\\.cpp|include/rulvo_platform/test_hooks\\.hpp)$")
    continue()
  endif()
  file(READ "${file}" text)
  if(text MATCHES "getenv\\([^)]*RULVO_TEST_" OR text MATCHES "RULVO_TEST_BUILD")
    list(APPEND found "${file}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "test hooks outside the test_hooks module: ${found}")
endif()
