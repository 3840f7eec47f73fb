#include "utils/free_memory.h"

#include <dlfcn.h>

namespace tavrin::utils {

void return_free_memory() {
  using CollectFn = void (*)(bool);
  static const CollectFn collect = reinterpret_cast<CollectFn>(::dlsym(RTLD_DEFAULT, "mi_collect"));
  if (collect) collect(true);
}

}  // namespace tavrin::utils
