/*
 * Holds the shared lock as a local static, built once on first use.
 */
#include "integrations/agents/note_delivery_lock.h"

#include "utils/async/rw_lock.h"

namespace tavrin::integrations::agents {

utils::AsyncRwLock& note_delivery_lock() {
  static utils::AsyncRwLock lock;
  return lock;
}

}  // namespace tavrin::integrations::agents
