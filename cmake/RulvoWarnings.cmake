# Warnings are errors in our own code only; third-party headers come in as system includes.
function(rulvo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough -Werror
    # GCC 12 reports overlapping std::string copies at -O3 that cannot happen (a known false positive).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
endfunction()

# One GoogleTest executable registered with CTest; LABELS lets a group run alone (ctest -L gui).
function(rulvo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  rulvo_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
