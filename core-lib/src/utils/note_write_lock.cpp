#include "utils/note_write_lock.h"

#include <mutex>
#include <unordered_map>

namespace tavrin::utils {

struct NoteWriteLock::Entry {
  std::mutex mu;
  int users = 0;  // holders and waiters; guarded by the table's mutex
};

namespace {

struct Table {
  std::mutex mu;
  std::unordered_map<std::string, NoteWriteLock::Entry> entries;
};

Table& table() {
  static Table* t = new Table();  // never destroyed: writers may run during static teardown
  return *t;
}

std::string key_of(const std::filesystem::path& note) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(note, ec);
  if (ec) full = note;
  return full.lexically_normal().string();
}

}  // namespace

NoteWriteLock::NoteWriteLock(const std::filesystem::path& note) : key_(key_of(note)) {
  Table& t = table();
  {
    std::lock_guard guard(t.mu);
    entry_ = &t.entries[key_];  // unordered_map nodes keep their address
    ++entry_->users;
  }
  entry_->mu.lock();
}

NoteWriteLock::~NoteWriteLock() {
  entry_->mu.unlock();
  Table& t = table();
  std::lock_guard guard(t.mu);
  if (--entry_->users == 0) t.entries.erase(key_);
}

}  // namespace tavrin::utils
