#include "utils/console.h"

#include <cstdio>

namespace tavrin::utils {

ConsoleWrite stderr_console() {
  return [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
}

}  // namespace tavrin::utils
