/*
 * The function-local static is set by the first caller; C++ makes concurrent first calls wait for
 * it.
 */
#include "platform/process_start.h"

namespace tavrin::platform {

std::chrono::steady_clock::time_point process_start_instant() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

}  // namespace tavrin::platform
