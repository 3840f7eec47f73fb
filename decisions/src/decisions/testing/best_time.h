// Test helper for readers that must answer at once on a huge input: the quickest of a few
// runs, so a pause of a busy machine does not count against the code.
#pragma once

#include <algorithm>
#include <chrono>

namespace tavrin::decisions::testing {

template <class F>
std::chrono::milliseconds best_time(F&& call, int runs = 3) {
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    call();
    best = std::min(best, std::chrono::steady_clock::now() - start);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(best);
}

}  // namespace tavrin::decisions::testing
