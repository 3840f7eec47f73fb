// An order-keeping parallel map over a list, for the index builds' parse steps. Items are taken
// by index from a shared counter so slow files do not stall a fixed slice; each result lands in
// its input's slot, so the output keeps the input's order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tavrin::services {

template <typename In, typename Fn>
auto parallel_map(const std::vector<In>& items, Fn fn) -> std::vector<decltype(fn(items.front()))> {
  std::vector<decltype(fn(items.front()))> out(items.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++) out[i] = fn(items[i]);
  };
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), items.size() / 64 + 1);
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  return out;
}

}  // namespace tavrin::services
