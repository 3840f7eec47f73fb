// An order-keeping parallel map over a list, for the index builds' parse steps. Items are taken
// by index from a shared counter so slow files do not stall a fixed slice; each result lands in
// its input's slot, so the output keeps the input's order. `min_per_thread` keeps tiny lists on
// few threads: small notes want many items per thread, large data files one each.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace tavrin::services {

// Runs `work` on the calling thread and on enough others to cover `items` at `min_per_thread`
// each (at most one per core); returns when all have ended. `work` takes its items itself.
template <typename Work>
void run_on_all_cores(std::size_t items, Work& work, std::size_t min_per_thread = 64) {
  const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                                    items / std::max<std::size_t>(min_per_thread, 1) + 1);
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(std::ref(work));
  work();
}

template <typename In, typename Fn>
auto parallel_map(const std::vector<In>& items, Fn fn, std::size_t min_per_thread = 64)
    -> std::vector<decltype(fn(items.front()))> {
  // std::vector<bool> packs results into shared words, which concurrent writes would tear.
  static_assert(!std::is_same_v<decltype(fn(items.front())), bool>, "map to char instead of bool");
  std::vector<decltype(fn(items.front()))> out(items.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++) out[i] = fn(items[i]);
  };
  run_on_all_cores(items.size(), work, min_per_thread);
  return out;
}

}  // namespace tavrin::services
