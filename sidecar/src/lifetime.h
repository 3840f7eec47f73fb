// How the sidecar ends: on SIGTERM, SIGINT or SIGHUP, or when the process that started it ends
// (so a service that dies, however it dies, leaves no sidecar behind).
#pragma once

#include <sys/types.h>

namespace tavrin::wirrel {

enum class StopReason { signal, parent_gone };

// Blocks the stop signals in the calling thread and every thread it starts afterwards, so that
// only wait_for_stop() sees them. Call first thing in main().
void block_stop_signals();

// Waits until a stop signal arrives or `parent` ends. A parent of 1 (init) or 0 is not watched.
// When the parent ended before the watch began (we were re-parented), returns at once.
StopReason wait_for_stop(pid_t parent);

}  // namespace tavrin::wirrel
