/*
 * Looks mimalloc's functions up by name in the running process and does nothing where they are not
 * found.
 */
#include "utils/free_memory.h"

#include <dlfcn.h>
#include <mimalloc.h>

#include <cstdlib>

namespace tavrin::utils {

void return_free_memory() {
  using CollectFn = void (*)(bool);
  // Looked up on the first call only; a null result is kept too.
  static const CollectFn collect = reinterpret_cast<CollectFn>(::dlsym(RTLD_DEFAULT, "mi_collect"));
  if (collect) collect(true);
}

void return_free_memory_at_once() {
  using SetFn = void (*)(mi_option_t, long);
  const auto set = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "mi_option_set"));
  if (set && !std::getenv("MIMALLOC_DECOMMIT_DELAY")) set(mi_option_decommit_delay, 0);
}

}  // namespace tavrin::utils
