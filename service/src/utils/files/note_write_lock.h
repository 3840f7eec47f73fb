// One writer at a time per note file, inside this process. Workers that read a note, change it
// and write it back hold the note's lock from the read until the rename, so a change another
// worker makes in between is not overwritten with stale text.
//
// The lock is blocking: asynchronous callers run their whole read-change-write on the blocking
// pool. It only orders writers of this process that take it; readers need nothing, because
// notes are replaced atomically. Two spellings of one path ("a/./b.md", "a/b.md", relative or
// absolute) share one lock; links are not resolved.
#pragma once

#include <filesystem>

#include "utils/keyed_mutex.h"

namespace tavrin::utils {

// Holds the note's lock from construction to destruction; waits while another holder has it.
// Not copyable or movable. Not reentrant: taking the same note's lock twice on one thread
// deadlocks.
class NoteWriteLock {
 public:
  explicit NoteWriteLock(const std::filesystem::path& note);
  NoteWriteLock(const NoteWriteLock&) = delete;
  NoteWriteLock& operator=(const NoteWriteLock&) = delete;

 private:
  KeyedMutex::Guard held_;
};

}  // namespace tavrin::utils
