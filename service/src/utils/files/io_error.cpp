/*
 * Turns an errno value or a std::error_code into an Error whose kind callers can branch on and
 * whose text keeps the system's message and number.
 */
#include "utils/files/io_error.h"

#include <cerrno>

#include <fmt/core.h>

namespace tavrin::utils {

ErrorKind errno_kind(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    case ETIMEDOUT:
      return ErrorKind::timed_out;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return ErrorKind::refused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return ErrorKind::dropped;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return ErrorKind::busy;
    case ECANCELED:
      return ErrorKind::cancelled;
    default:
      return ErrorKind::io;
  }
}

Error io_error(int errno_value) {
  // system_category().message is thread-safe, unlike strerror.
  return Error(errno_kind(errno_value),
               fmt::format("{} (os error {})", std::system_category().message(errno_value), errno_value));
}

Error io_error(const std::error_code& code) {
  // Codes of these two categories carry errno values, so they share the overload above. A number
  // from another category would be misread as an errno, so just its message is kept.
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return io_error(code.value());
  return Error(ErrorKind::io, code.message());
}

}  // namespace tavrin::utils
