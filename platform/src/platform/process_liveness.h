// Whether a process id still names a running process on this machine.
#pragma once

#include <cstdint>

namespace tavrin::platform {

// True while a process with this id exists, also when it belongs to another user. False for
// ids of 0 or less (no system call is made), for ids no process has, and for a process that has
// ended but is not yet reaped (a zombie). Leans towards true: an answer the system does not give
// plainly counts as alive. The answer may be outdated as soon as it is given.
bool process_is_alive(std::int32_t pid);

}  // namespace tavrin::platform
