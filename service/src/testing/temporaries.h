// Test helpers for checking that writers leave no temporary file behind: the listing goes by
// utils::is_left_over_temporary, the one rule of what our temporaries are called, so a writer
// whose temporaries change name is still caught.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "utils/files/atomic_write.h"

namespace tavrin::testing {

// The files below `root` (itself included when it is a file's folder) whose names are this
// program's temporaries, relative to `root`, in name order; ".git" is not entered. Empty when
// `root` does not exist.
inline std::vector<std::string> left_over_temporaries(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (utils::is_left_over_temporary(name)) found.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// While alive, every blocking atomic write leaves a copy of its temporary behind (a hard link
// under a fresh temporary name), as a writer that forgot to clean up would: a check built on
// left_over_temporaries must then fail. For showing that such a check can fail at all.
class LeaveTemporariesBehind {
 public:
  LeaveTemporariesBehind() {
    utils::detail::set_before_rename([](const std::filesystem::path& target) {
      namespace fs = std::filesystem;
      std::error_code ec;
      const std::string stem = target.filename().string() + ".";
      for (const auto& e : fs::directory_iterator(target.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(stem) || !utils::is_temporary_name(name)) continue;
        const fs::path kept = target.parent_path() / utils::temporary_name_for(target.filename().string());
        (void)::link(e.path().c_str(), kept.c_str());
        return;
      }
    });
  }
  ~LeaveTemporariesBehind() { utils::detail::set_before_rename({}); }
  LeaveTemporariesBehind(const LeaveTemporariesBehind&) = delete;
  LeaveTemporariesBehind& operator=(const LeaveTemporariesBehind&) = delete;
};

}  // namespace tavrin::testing
