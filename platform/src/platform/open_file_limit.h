// The process's limit on open files. The usual soft limit (1,024) is far below what the service
// needs for its event streams and connections, while the hard limit, which an unprivileged
// process may raise its soft limit to, is usually much higher.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace tavrin::platform {

struct OpenFileLimit {
  std::uint64_t soft_before = 0;  // the soft limit the process started with
  std::uint64_t soft = 0;         // the soft limit now
  std::uint64_t hard = 0;
};

// Raises the soft limit on open files to the hard limit (an unlimited hard limit counts as the
// kernel's most, /proc/sys/fs/nr_open). The error carries the system's message when the limit
// cannot be read or set; the limits are then as they were.
Result<OpenFileLimit> raise_open_file_limit();

}  // namespace tavrin::platform
