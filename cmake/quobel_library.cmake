# quobel_library(NAME <target> ROOT <dir> [INCLUDE <dir>] [DEPS ...] [TEST_DEPS ...]
#                [EXCLUDE <regex> ...] [NO_UNITY])
# One library per folder: every .cpp below ROOT except *_test.cpp (and what an EXCLUDE regex
# matches) builds the library; the *_test.cpp files build <target>_tests, registered with CTest.
# New files need no CMake edit.
#
# Test sources get QUOBEL_TEST_OPTIONS and, with QUOBEL_UNITY_TESTS, one translation unit per
# folder: the *_test.cpp files of a folder are compiled together, so what they declare at file
# scope (anonymous-namespace helpers, fixtures, test names, aliases) must be unique within the
# folder. A clash fails that folder's compile at once, naming both files.

# Library sources compile in units of at most QUOBEL_UNITY_LIB_FILES files of one folder: the
# heavy templates (JSON, coroutines) they share are instantiated and optimised once per unit
# instead of once per file. A unit is the folder's files in name order, cut every N files, so a
# new file moves only the files after it in its own folder. What a file declares at file scope
# must be unique within its folder, as for test files; only the per-file log target `kLog` is
# made unique here, since nearly every file has one. NO_UNITY keeps a library's files apart.
function(quobel_unity_units target)
  foreach(file ${ARGN})
    get_filename_component(dir ${file} DIRECTORY)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${dir}" group)
    if(NOT DEFINED n_${group})
      set(n_${group} 0)
    endif()
    math(EXPR unit "${n_${group}} / ${QUOBEL_UNITY_LIB_FILES}")
    math(EXPR n_${group} "${n_${group}} + 1")
    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES
      UNITY_GROUP ${group}_${unit})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    UNITY_BUILD_UNIQUE_ID QUOBEL_UNIT_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE
      "#define QUOBEL_UNIT_PASTE2(a, b) a##b\n#define QUOBEL_UNIT_PASTE(a, b) QUOBEL_UNIT_PASTE2(a, b)\n#define kLog QUOBEL_UNIT_PASTE(kLog_, QUOBEL_UNIT_ID)"
    UNITY_BUILD_CODE_AFTER_INCLUDE "#undef kLog")
  # A coroutine frame or lambda of one file's anonymous namespace seen from the unit is no
  # fault of the code.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

function(quobel_library)
  cmake_parse_arguments(Q "NO_UNITY" "NAME;ROOT;INCLUDE" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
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
  if(QUOBEL_UNITY_LIBS AND NOT Q_NO_UNITY)
    quobel_unity_units(${Q_NAME} ${sources})
  endif()
  if(QUOBEL_TESTS AND tests)
    set(t ${Q_NAME}_tests)
    add_executable(${t} ${tests})
    target_link_libraries(${t} PRIVATE ${Q_NAME} ${Q_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${t} PRIVATE ${QUOBEL_TEST_OPTIONS})
    if(QUOBEL_UNITY_TESTS)
      # One unit per folder: a file added later joins only its own folder's unit, so the units
      # that already build never change and a name clash shows up in the change that makes it.
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      foreach(file ${tests})
        get_filename_component(dir ${file} DIRECTORY)
        file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
        string(MAKE_C_IDENTIFIER "${dir}" group)
        set_source_files_properties(${file} TARGET_DIRECTORY ${t} PROPERTIES UNITY_GROUP ${group})
      endforeach()
    endif()
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QUOBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
