# A configure that does not ask for the test hooks has none, whatever its build type: configures a small project that
# takes the option from the same file the application's does, once per build type, and reads the cache.
foreach(type "" None Debug Release RelWithDebInfo MinSizeRel)
  set(binary "${WORK}/configure-${type}")
  file(REMOVE_RECURSE "${binary}")
  file(MAKE_DIRECTORY "${binary}")
  file(WRITE "${binary}/src/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\ninclude(\"${OPTION_FILE}\")\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${binary}/src" -B "${binary}/build" "-DCMAKE_BUILD_TYPE=${type}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure (build type '${type}') failed: ${errors}")
  endif()
  file(STRINGS "${binary}/build/CMakeCache.txt" cached REGEX "^RULVO_TEST_BUILD:")
  if(NOT cached STREQUAL "RULVO_TEST_BUILD:BOOL=OFF")
    message(FATAL_ERROR "build type '${type}' has the test hooks: ${cached}")
  endif()
  file(REMOVE_RECURSE "${binary}")
endforeach()
