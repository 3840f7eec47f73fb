# quobel_library(NAME <target> ROOT <dir> [INCLUDE <dir>] [DEPS ...] [TEST_DEPS ...]
#                [EXCLUDE <regex> ...] [ALONE <regex> ...] [TEST_PROCESSES <n>] [TEST_COST <s>])
# One library per folder: every .cpp below ROOT except *_test.cpp (and what an EXCLUDE regex
# matches) builds the library; the *_test.cpp files build <target>_tests, registered with CTest.
# New files need no CMake edit. Both load the shared precompiled headers (cmake/quobel_pch.cmake).
#
# The test program runs whole, its cases one after another in one process: a value one case
# leaves in the process for the next (a folder kept from its first use, a check's last state)
# then fails the run, though each case would pass in a process of its own, and the program's
# start (the libraries it loads) is paid once, not once a case. TEST_PROCESSES n splits the cases
# into n such processes (gtest's sharding, ctest entries <target>_tests_<i>of<n>), so a long
# program runs beside itself; TEST_COST gives each entry its seconds on a loaded two-core machine
# (quobel_test_costs). The entries' names are the test program's QUOBEL_TEST_ENTRIES. Each entry
# runs its cases in an order shuffled anew each run (GTEST_SHUFFLE), so no case leans on what an
# earlier one left; the program prints the seed, and GTEST_RANDOM_SEED=<seed> gives that order
# again (scripts/test picks one seed for the whole run and names it).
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
# made unique here, since nearly every file has one. ALONE keeps apart the files a regex
# matches, each heavy enough to be a unit of its own, so that they compile side by side.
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
  cmake_parse_arguments(Q "" "NAME;ROOT;INCLUDE;TEST_PROCESSES;TEST_COST" "DEPS;TEST_DEPS;EXCLUDE;ALONE" ${ARGN})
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
    set_target_properties(${Q_NAME} PROPERTIES QUOBEL_ROOT ${Q_ROOT} QUOBEL_INCLUDE ${Q_INCLUDE})
    return()
  endif()
  add_library(${Q_NAME} STATIC ${sources})
  target_include_directories(${Q_NAME} PUBLIC ${Q_INCLUDE})
  target_link_libraries(${Q_NAME} PUBLIC ${Q_DEPS})
  # What quobel_include_check reads: the folders the library offers to those that link it.
  set_target_properties(${Q_NAME} PROPERTIES QUOBEL_ROOT ${Q_ROOT} QUOBEL_INCLUDE ${Q_INCLUDE}
    QUOBEL_TEST_DEPS "${Q_TEST_DEPS}")
  if(QUOBEL_UNITY_LIBS)
    set(grouped ${sources})
    foreach(pattern ${Q_ALONE})
      set(alone ${sources})
      list(FILTER alone INCLUDE REGEX "${pattern}")
      list(FILTER grouped EXCLUDE REGEX "${pattern}")
      set_source_files_properties(${alone} TARGET_DIRECTORY ${Q_NAME} PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    quobel_unity_units(${Q_NAME} ${grouped})
  endif()
  quobel_use_pch(${Q_NAME} LIBRARY)
  if(QUOBEL_TESTS AND tests)
    set(t ${Q_NAME}_tests)
    add_executable(${t} ${tests})
    # One main for every program (platform/test_main): it starts away from the caller's folders,
    # and above core the program can be a sandbox's network launcher or a layer's keeper.
    target_link_libraries(${t} PRIVATE ${Q_NAME} ${Q_TEST_DEPS} GTest::gtest GTest::gmock quobel_test_main)
    target_compile_options(${t} PRIVATE ${QUOBEL_TEST_OPTIONS})
    quobel_use_pch(${t} TESTS)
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
    quobel_test_processes(${t} "${Q_TEST_PROCESSES}" "${Q_TEST_COST}")
  endif()
endfunction()

# quobel_test_processes(<test program> <count> <cost>): the program's cases as <count> ctest entries (one,
# named as the program, when <count> is empty or 1), each running its share of them in one process,
# each with the cost when one is given.
function(quobel_test_processes t count cost)
  if(NOT count)
    set(count 1)
  endif()
  set(entries "")
  if(count EQUAL 1)
    add_test(NAME ${t} COMMAND ${t})
    set_tests_properties(${t} PROPERTIES ENVIRONMENT "QUOBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_SHUFFLE=1")
    list(APPEND entries ${t})
  else()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      math(EXPR shown "${i} + 1")
      add_test(NAME ${t}_${shown}of${count} COMMAND ${t})
      set_tests_properties(${t}_${shown}of${count} PROPERTIES ENVIRONMENT
        "QUOBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_SHUFFLE=1;GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${i}")
      list(APPEND entries ${t}_${shown}of${count})
    endforeach()
  endif()
  if(cost)
    set_tests_properties(${entries} PROPERTIES COST ${cost})
  endif()
  set_target_properties(${t} PROPERTIES QUOBEL_TEST_ENTRIES "${entries}")
endfunction()

# The "<folder>/" include prefixes a library built by quobel_library offers: every folder below
# its root when it is its own include root ("base", "codec", ... of core), else the folder its
# root is below the include root ("utils" of service/src).
function(quobel_offered_prefixes target out)
  get_target_property(root ${target} QUOBEL_ROOT)
  get_target_property(include ${target} QUOBEL_INCLUDE)
  set(prefixes "")
  if(root STREQUAL include)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
    foreach(child ${children})
      if(IS_DIRECTORY ${root}/${child})
        list(APPEND prefixes ${child})
      endif()
    endforeach()
  else()
    file(RELATIVE_PATH below ${include} ${root})
    string(REGEX REPLACE "/.*" "" below "${below}")
    list(APPEND prefixes ${below})
  endif()
  # Folders of generated headers, such as the embedded texts.
  get_target_property(generated ${target} QUOBEL_GENERATED_PREFIXES)
  if(generated)
    list(APPEND prefixes ${generated})
  endif()
  set(${out} ${prefixes} PARENT_SCOPE)
endfunction()

# The prefixes the targets named and every quobel library they link, directly or through another,
# offer.
function(quobel_linked_prefixes out)
  set(pending ${ARGN})
  set(seen "")
  set(prefixes "")
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(root ${t} QUOBEL_ROOT)
    if(root)
      quobel_offered_prefixes(${t} offered)
      list(APPEND prefixes ${offered})
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES prefixes)
  set(${out} ${prefixes} PARENT_SCOPE)
endfunction()

# Fails the build, before `target` compiles, on an #include "<folder>/..." in its sources of a
# folder that neither it nor what it links offers; its tests may also use what its test
# dependencies offer (cmake/check_layers.py, which names the file and line).
function(quobel_include_check target)
  get_target_property(root ${target} QUOBEL_ROOT)
  get_target_property(test_deps ${target} QUOBEL_TEST_DEPS)
  if(NOT test_deps)
    set(test_deps "")
  endif()
  quobel_linked_prefixes(allowed ${target})
  quobel_linked_prefixes(test_allowed ${target} ${test_deps})
  list(REMOVE_ITEM test_allowed ${allowed})
  list(JOIN allowed "," allowed_text)
  list(JOIN test_allowed "," test_allowed_text)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${root}/*.h ${root}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layers.py links ${root} ${target}
            "${allowed_text}" "${test_allowed_text}" ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_layers.py ${checked}
    COMMENT "Checking that ${target} includes only what it links" VERBATIM)
  add_custom_target(${target}_include_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_include_check)
endfunction()
