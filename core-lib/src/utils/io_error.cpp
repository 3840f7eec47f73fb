#include "utils/io_error.h"

#include <fmt/core.h>

namespace tavrin::utils {

Error io_error(int errno_value) {
  // system_category().message is thread-safe, unlike strerror.
  return Error(fmt::format("{} (os error {})", std::system_category().message(errno_value),
                           errno_value));
}

Error io_error(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return io_error(code.value());
  return Error(code.message());
}

}  // namespace tavrin::utils
