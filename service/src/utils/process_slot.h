// One value the whole process shares (an installed queue, the last published snapshot, the
// program's version), behind a lock of its own. It is read and replaced whole: readers get
// copies, so no lock is held once a call returns. Declare it as a function-local static so it is
// ready before its first use.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace tavrin::utils {

template <class T>
class ProcessSlot {
 public:
  ProcessSlot() = default;
  ProcessSlot(const ProcessSlot&) = delete;
  ProcessSlot& operator=(const ProcessSlot&) = delete;

  // A copy of the value.
  T get() const {
    std::shared_lock lock(mu_);
    return value_;
  }

  // A copy of the value, or none while a writer holds the slot (for readers that must not wait).
  std::optional<T> try_get() const {
    std::shared_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return value_;
  }

  // Replaces the value and returns the previous one (released by the caller, outside the lock).
  T exchange(T value) {
    std::unique_lock lock(mu_);
    std::swap(value_, value);
    return value;
  }

  void set(T value) { exchange(std::move(value)); }

 private:
  mutable std::shared_mutex mu_;
  T value_{};
};

}  // namespace tavrin::utils
