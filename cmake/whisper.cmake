# whisper.cpp (fetched by scripts/fetch-whisper) as two static libraries, ggml and whisper, built
# once for the speech sidecar: CPU only, portable (no -march=native; the x86 defaults of a
# portable ggml build keep AVX2/FMA), the vendored tree's warnings silenced. Its compile jobs run
# in a pool of three, so the heavy tree never takes more than three cores.
set(WHISPER_DIR ${PROJECT_SOURCE_DIR}/third_party/whisper.cpp)
if(NOT EXISTS ${WHISPER_DIR}/src/whisper.cpp)
  message(FATAL_ERROR "whisper.cpp sources are missing: run scripts/setup")
endif()

set_property(GLOBAL APPEND PROPERTY JOB_POOLS vendored_whisper=3)

# A function scope keeps these settings away from the rest of the tree.
function(quobel_add_whisper)
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_NATIVE OFF)
  set(GGML_CPU ON)
  set(GGML_BACKEND_DL OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(GGML_FATAL_WARNINGS OFF)
  set(GGML_CCACHE OFF)  # our compiler launcher already goes through ccache
  set(GGML_BUILD_TESTS OFF)
  set(GGML_BUILD_EXAMPLES OFF)
  set(GGML_CUDA OFF)
  set(GGML_VULKAN OFF)
  set(GGML_METAL OFF)
  set(GGML_BLAS OFF)
  set(GGML_SANITIZE_ADDRESS OFF)
  set(GGML_SANITIZE_UNDEFINED OFF)
  add_subdirectory(${WHISPER_DIR}/ggml ${PROJECT_BINARY_DIR}/third_party/ggml EXCLUDE_FROM_ALL)
endfunction()
quobel_add_whisper()

add_library(whisper STATIC ${WHISPER_DIR}/src/whisper.cpp)
target_include_directories(whisper SYSTEM PUBLIC ${WHISPER_DIR}/include)
target_include_directories(whisper PRIVATE ${WHISPER_DIR}/src)
target_compile_definitions(whisper PRIVATE WHISPER_VERSION="1.9.1")
target_link_libraries(whisper PUBLIC ggml Threads::Threads)

foreach(t ggml ggml-base ggml-cpu whisper)
  get_target_property(options ${t} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -Werror)
    set_target_properties(${t} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
  target_compile_options(${t} PRIVATE -w)
  set_target_properties(${t} PROPERTIES JOB_POOL_COMPILE vendored_whisper)
endforeach()
# Consumers include whisper.h and ggml.h as system headers, so their warnings stay ours.
get_target_property(ggml_includes ggml-base INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(ggml-base PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ggml_includes}")

# whisper.cpp's own command-line example, the yardstick of bench/wirrel_rtf.py. Built only on
# request: `ninja -C build whisper-cli`.
set(WHISPER_EXAMPLES ${WHISPER_DIR}/examples)
add_executable(whisper-cli EXCLUDE_FROM_ALL
  ${WHISPER_EXAMPLES}/cli/cli.cpp ${WHISPER_EXAMPLES}/common.cpp
  ${WHISPER_EXAMPLES}/common-whisper.cpp ${WHISPER_EXAMPLES}/grammar-parser.cpp)
target_include_directories(whisper-cli PRIVATE ${WHISPER_EXAMPLES})
target_link_libraries(whisper-cli PRIVATE whisper)
get_target_property(options whisper-cli COMPILE_OPTIONS)
list(REMOVE_ITEM options -Werror)
set_target_properties(whisper-cli PROPERTIES COMPILE_OPTIONS "${options}")
target_compile_options(whisper-cli PRIVATE -w)
set_target_properties(whisper-cli PROPERTIES JOB_POOL_COMPILE vendored_whisper
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
