// The threads the application runs beside its event loop: the service supervisor, the control
// and quit sockets, the page server, the terminal's output pump, the set-up screen's requests,
// the update gate and the reopening of vault windows. They form one group that main() stops and
// joins once the loop has ended, so none outlives the shell it speaks to.
#pragma once

#include "platform/thread_group.h"

namespace tavrin::desktop {

// The application's group; it lives for the process.
platform::ThreadGroup& app_threads();

}  // namespace tavrin::desktop
