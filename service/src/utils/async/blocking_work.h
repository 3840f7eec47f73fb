// A count of the blocking jobs that run through the blocking bridge right now. A stopping
// service reads it to give such work a short grace before the process ends: a git command or a
// file write cut off half-way leaves index.lock or a temporary file behind.
#pragma once

#include <cstddef>

namespace tavrin::utils {

// Counts one blocking job for as long as it lives. Not copyable.
class BlockingWorkScope {
 public:
  BlockingWorkScope();
  ~BlockingWorkScope();
  BlockingWorkScope(const BlockingWorkScope&) = delete;
  BlockingWorkScope& operator=(const BlockingWorkScope&) = delete;
};

// The number of blocking jobs running in this process.
std::size_t blocking_work_in_flight();

}  // namespace tavrin::utils
