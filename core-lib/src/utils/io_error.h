// Error values for failed operating-system calls, in the form the service shows everywhere:
// the system's message followed by " (os error N)".
#pragma once

#include <system_error>

#include "base/error.h"

namespace tavrin::utils {

// An Error whose one message describes `errno_value`, such as
// "No such file or directory (os error 2)".
Error io_error(int errno_value);
Error io_error(const std::error_code& code);

}  // namespace tavrin::utils
