/*
 * Hands out one lock, built thread-safely on the first call.
 */
#include "services/media_intake_lock.h"

#include "utils/async/rw_lock.h"

namespace tavrin::services {

utils::AsyncRwLock& media_intake_lock() {
  static utils::AsyncRwLock lock;
  return lock;
}

}  // namespace tavrin::services
