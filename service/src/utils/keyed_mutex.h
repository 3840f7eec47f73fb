// Mutual exclusion per key: holders of one key take turns, holders of different keys run side by
// side. An entry lives only while someone holds or waits for its key, so a lock table keyed by
// paths or ids stays as small as the work in flight, however many keys pass through it.
//
// Blocking, and not reentrant: taking a key this thread already holds deadlocks. Asynchronous
// callers take it on the blocking pool.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavrin::utils {

class KeyedMutex {
 public:
  struct Entry;

  // Holds one key from KeyedMutex::lock until destruction (or until moved from).
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    friend class KeyedMutex;
    Guard(KeyedMutex* owner, Entry* entry, std::string key);
    KeyedMutex* owner_;
    Entry* entry_;
    std::string key_;
  };

  KeyedMutex();
  ~KeyedMutex();
  KeyedMutex(const KeyedMutex&) = delete;
  KeyedMutex& operator=(const KeyedMutex&) = delete;

  // Waits while another holder has `key`, then holds it.
  Guard lock(std::string key);

  // Keys held or waited for right now.
  std::size_t entry_count() const;

 private:
  struct Table;
  void release(Entry* entry, const std::string& key);
  std::unique_ptr<Table> table_;
};

}  // namespace tavrin::utils
