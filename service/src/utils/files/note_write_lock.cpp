#include "utils/files/note_write_lock.h"

namespace tavrin::utils {
namespace {

KeyedMutex& note_locks() {
  static KeyedMutex* locks = new KeyedMutex();  // never destroyed: writers may run during static teardown
  return *locks;
}

std::string key_of(const std::filesystem::path& note) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(note, ec);
  if (ec) full = note;
  return full.lexically_normal().string();
}

}  // namespace

NoteWriteLock::NoteWriteLock(const std::filesystem::path& note) : held_(note_locks().lock(key_of(note))) {}

}  // namespace tavrin::utils
