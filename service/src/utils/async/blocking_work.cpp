/*
 * Keeps one atomic counter for the process, raised and lowered by scopes on whichever threads hold
 * them.
 */
#include "utils/async/blocking_work.h"

#include <atomic>

namespace tavrin::utils {
namespace {
std::atomic<std::size_t> running{0};
}  // namespace

BlockingWorkScope::BlockingWorkScope() {
  running.fetch_add(1);
}
BlockingWorkScope::~BlockingWorkScope() {
  running.fetch_sub(1);
}

std::size_t blocking_work_in_flight() {
  return running.load();
}

}  // namespace tavrin::utils
