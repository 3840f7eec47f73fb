# quobel_library(NAME <target> ROOT <dir> [INCLUDE <dir>] [DEPS ...] [TEST_DEPS ...] [PCH ...]
#                [EXCLUDE <regex> ...])
# One library per folder: every .cpp below ROOT except *_test.cpp (and what an EXCLUDE regex
# matches) builds the library; the *_test.cpp files build <target>_tests, registered with CTest.
# New files need no CMake edit.
#
# PCH names the few headers most of the library's files use: a header that only some files
# need costs every other file its loading time, so heavy ones (Asio, nlohmann json) stay out.
# The tests get a precompiled header of their own with GoogleTest added.
function(quobel_library)
  cmake_parse_arguments(Q "" "NAME;ROOT;INCLUDE" "DEPS;TEST_DEPS;PCH;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${Q_ROOT}/*.cpp)
  foreach(pattern ${Q_EXCLUDE})
    list(FILTER all_sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  if(NOT Q_INCLUDE)
    set(Q_INCLUDE ${Q_ROOT})
  endif()
  if(NOT sources)
    # A folder with no code yet still offers its include path and dependencies.
    add_library(${Q_NAME} INTERFACE)
    target_include_directories(${Q_NAME} INTERFACE ${Q_INCLUDE})
    target_link_libraries(${Q_NAME} INTERFACE ${Q_DEPS})
    return()
  endif()
  add_library(${Q_NAME} STATIC ${sources})
  target_include_directories(${Q_NAME} PUBLIC ${Q_INCLUDE})
  target_link_libraries(${Q_NAME} PUBLIC ${Q_DEPS})
  if(Q_PCH)
    target_precompile_headers(${Q_NAME} PRIVATE ${Q_PCH})
  endif()
  if(QUOBEL_TESTS AND tests)
    add_executable(${Q_NAME}_tests ${tests})
    target_link_libraries(${Q_NAME}_tests PRIVATE ${Q_NAME} ${Q_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(${Q_NAME}_tests PRIVATE ${Q_PCH} <gtest/gtest.h>)
    gtest_discover_tests(${Q_NAME}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QUOBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
