// Test helper: whether someone waits for the flock of a file, as the kernel shows it in
// /proc/locks (a waiter's line is marked "->"). A test that holds a lock and starts the code that
// should take it learns that the code reached the lock and stopped there, without guessing a time.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace tavrin::testing {

inline bool flock_has_waiter(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// Waits until someone waits for the flock of `file` (true), or until `finished` says the code
// under test ended without waiting (false).
inline bool wait_for_flock_waiter(const std::filesystem::path& file, const std::function<bool()>& finished) {
  while (!flock_has_waiter(file)) {
    if (finished()) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace tavrin::testing
