// Test helpers of the time-log watchers: notes written in place, and the process's thread count
// (a worker dropped with its runtime must leave no thread behind).
#pragma once

#include <filesystem>
#include <string_view>

#include "utils/files/file_io.h"

namespace tavrin::workers::testing {

inline void put_file(const std::filesystem::path& file, std::string_view text) {
  if (!utils::file_io::make_dirs(file.parent_path()) || !utils::file_io::write_text(file, text)) std::abort();
}

inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace tavrin::workers::testing
