// Whether a process id still names a running process on this machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavrin::platform {

// True while a process with this id exists, also when it belongs to another user. False for
// ids of 0 or less (no system call is made), for ids no process has, and for a process that has
// ended but is not yet reaped (a zombie). Leans towards true: an answer the system does not give
// plainly counts as alive. The answer may be outdated as soon as it is given.
bool process_is_alive(std::int32_t pid);

// Waits until the process with this id has ended (a zombie counts as ended), at most `limit`;
// true when it has. Woken by the kernel's process descriptor, not by polling. An id that names
// no process counts as ended.
bool wait_process_end(std::int32_t pid, std::chrono::milliseconds limit);

}  // namespace tavrin::platform
