/*
 * Places the town table's file in the program's read-only data with an assembler directive and
 * returns the bytes between its two labels as a view, copying nothing.
 */
#include "utils/towns_table.h"

// QUOBEL_TOWNS_TABLE is the table's path, set by cmake/towns_table.cmake.
asm(".section .rodata\n"
    ".balign 16\n"
    "quobel_towns_gzip_begin:\n"
    ".incbin \"" QUOBEL_TOWNS_TABLE
    "\"\n"
    "quobel_towns_gzip_end:\n"
    ".previous\n");

extern "C" const char quobel_towns_gzip_begin[];
extern "C" const char quobel_towns_gzip_end[];

namespace tavrin::utils {

std::string_view embedded_towns_gzip() {
  return {quobel_towns_gzip_begin, static_cast<std::size_t>(quobel_towns_gzip_end - quobel_towns_gzip_begin)};
}

}  // namespace tavrin::utils
