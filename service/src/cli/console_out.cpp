/*
 * Writes text by its length, so no terminating null is needed.
 */
#include "cli/console_out.h"

namespace tavrin::cli {

void put(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

}  // namespace tavrin::cli
