#include "utils/keyed_mutex.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace tavrin::utils {

struct KeyedMutex::Entry {
  std::mutex mu;
  int users = 0;  // holders and waiters; guarded by the table's mutex
};

struct KeyedMutex::Table {
  mutable std::mutex mu;
  std::unordered_map<std::string, Entry> entries;  // nodes keep their address while in the map
};

KeyedMutex::KeyedMutex() : table_(std::make_unique<Table>()) {}
KeyedMutex::~KeyedMutex() = default;

KeyedMutex::Guard KeyedMutex::lock(std::string key) {
  Entry* entry = nullptr;
  {
    std::lock_guard guard(table_->mu);
    entry = &table_->entries[key];
    ++entry->users;  // counted before waiting, so the entry outlives the wait
  }
  entry->mu.lock();
  return Guard(this, entry, std::move(key));
}

std::size_t KeyedMutex::entry_count() const {
  std::lock_guard guard(table_->mu);
  return table_->entries.size();
}

void KeyedMutex::release(Entry* entry, const std::string& key) {
  entry->mu.unlock();
  std::lock_guard guard(table_->mu);
  if (--entry->users == 0) table_->entries.erase(key);
}

KeyedMutex::Guard::Guard(KeyedMutex* owner, Entry* entry, std::string key)
    : owner_(owner), entry_(entry), key_(std::move(key)) {}

KeyedMutex::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), entry_(other.entry_), key_(std::move(other.key_)) {}

KeyedMutex::Guard::~Guard() {
  if (owner_) owner_->release(entry_, key_);
}

}  // namespace tavrin::utils
