// Children nobody waits for (a terminal window, a vault's window, the program handed a file) are
// reaped here, so none lingers as a zombie: one thread, started on first use, waits on them all.
// It is stopped and joined when the process's statics go away; a child still running then is
// left to the init process, which reaps it once this process has ended.
#pragma once

#include <sys/types.h>

#include <functional>

namespace tavrin::platform {

// Hands `pid`, a child of this process, to the reaper; returns at once. Nothing else may wait
// for it. `reaped`, when given, runs on the reaper's thread once the child is gone.
void reap_when_done(pid_t pid, std::function<void()> reaped = {});

}  // namespace tavrin::platform
