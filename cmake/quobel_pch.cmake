# Precompiled headers: the standard and third-party headers nearly every file includes (JSON, fmt,
# spdlog and a dozen of the standard library's) are parsed once into a header image that every
# unit loads, instead of once per unit: about four seconds of each unit's compile. One image serves
# all the libraries and one all the test programs, built by the two holder targets below, whose
# flags and definitions are the ones the libraries' and tests' units compile with: GCC refuses an
# image made under other macros, and -Winvalid-pch under -Werror turns that into a failed build
# rather than a silent slow one.
#
# The header check (scripts/check-headers) compiles every header without them, so a header that
# leans on them still fails there.
option(QUOBEL_PCH "Precompile the standard and third-party headers most files include" ON)

set(QUOBEL_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <system_error> <thread> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)
set(QUOBEL_PCH_TEST_HEADERS ${QUOBEL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

if(QUOBEL_PCH)
  set(holder_source ${CMAKE_BINARY_DIR}/quobel_pch_holder.cpp)
  file(CONFIGURE OUTPUT ${holder_source} CONTENT "// Only the precompiled header is built here.\n")
  add_library(quobel_pch STATIC ${holder_source})
  target_link_libraries(quobel_pch PRIVATE ${QUOBEL_CORE_DEPS})
  target_precompile_headers(quobel_pch PRIVATE ${QUOBEL_PCH_HEADERS})
  if(QUOBEL_TESTS)
    add_library(quobel_pch_tests STATIC ${holder_source})
    target_link_libraries(quobel_pch_tests PRIVATE ${QUOBEL_CORE_DEPS} GTest::gtest GTest::gmock)
    target_compile_options(quobel_pch_tests PRIVATE ${QUOBEL_TEST_OPTIONS})
    target_precompile_headers(quobel_pch_tests PRIVATE ${QUOBEL_PCH_TEST_HEADERS})
  endif()
endif()

# quobel_use_pch(<target> LIBRARY|TESTS): the target's units load the libraries' or the tests'
# image.
function(quobel_use_pch target kind)
  if(NOT QUOBEL_PCH)
    return()
  endif()
  if(kind STREQUAL "TESTS")
    target_precompile_headers(${target} REUSE_FROM quobel_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM quobel_pch)
  endif()
endfunction()
