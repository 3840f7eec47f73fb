// Error values for failed operating-system calls, in the form the service shows everywhere:
// the system's message followed by " (os error N)".
#pragma once

#include <system_error>

#include "base/error.h"

namespace tavrin::utils {

// The kind of a failed system call: missing paths are not_found, network errnos name the
// connection's fate, the rest are io.
ErrorKind errno_kind(int errno_value);

// An Error whose one message describes `errno_value`, such as
// "No such file or directory (os error 2)".
Error io_error(int errno_value);
Error io_error(const std::error_code& code);

}  // namespace tavrin::utils
