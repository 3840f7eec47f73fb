#include "desktop/app_threads.h"

namespace tavrin::desktop {

platform::ThreadGroup& app_threads() {
  // Never destroyed: a page command on the task pool may still start a thread while the process
  // exits. main() stops the group, and every start after that runs nothing.
  static auto* group = new platform::ThreadGroup;
  return *group;
}

}  // namespace tavrin::desktop
