/*
 * Tracks open connections under one mutex and makes room for a new one by closing the one that has
 * waited longest. An evicted entry stays, marked closing, until `remove` is called for it; streams
 * are counted against a cap of their own.
 */
#include "platform/connection_table.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tavrin::platform {

std::optional<std::uint64_t> ConnectionTable::admit(std::function<void()> close, Clock::time_point now) {
  std::function<void()> evict;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    // Entries already closing do not count: with a cap of 100, 100 entries and one closing, a
    // newcomer enters without a second eviction.
    if (entries_.size() - closing_ >= cap_) {
      Entry* oldest = nullptr;
      for (auto& [_, e] : entries_)
        if (!e.closing && e.waiting_since && (!oldest || *e.waiting_since < *oldest->waiting_since))
          oldest = &e;
      // With no connection waiting, the newcomer is refused and its `close` is not called.
      if (!oldest) return std::nullopt;
      oldest->closing = true;
      ++closing_;
      evict = oldest->close;
    }
    id = next_id_++;
    entries_.emplace(id, Entry{std::move(close), now, false, false});
  }
  // Called after the lock is released, so the callback may use the table.
  if (evict) evict();
  return id;
}

void ConnectionTable::set_waiting(std::uint64_t id, std::optional<Clock::time_point> since) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.waiting_since = since;
}

void ConnectionTable::remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (it->second.closing) --closing_;
  if (it->second.stream) --streams_;
  entries_.erase(it);
}

bool ConnectionTable::begin_stream(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end() || streams_ >= stream_cap_) return false;
  if (!it->second.stream) ++streams_;
  it->second.stream = true;
  return true;
}

void ConnectionTable::end_stream(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.stream) return;
  it->second.stream = false;
  --streams_;
}

std::size_t ConnectionTable::open() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t default_connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  // Half the soft limit, but at least 16: 1024 gives 512, while 20 gives 16.
  return std::max<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, 16);
}

}  // namespace tavrin::platform
