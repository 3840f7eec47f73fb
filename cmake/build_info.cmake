# Run at every build: writes build_info.cpp with the short commit hash and branch, rewriting it only when
# they changed so an unchanged tree relinks nothing.
execute_process(COMMAND git rev-parse --short=9 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
  set(commit "000000000")
endif()
execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR branch STREQUAL "")
  set(branch "unknown")
endif()
set(content "// Generated at build time.\n#include \"build_info.h\"\nnamespace tavrin {\nconst char* build_commit() { return \"${commit}\"; }\nconst char* package_version() { return \"${VERSION}\"; }\nconst char* build_branch() { return \"${branch}\"; }\n}  // namespace tavrin\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
