// Test helper: a round's way to carry a removal out of its own folder. `<folder>/sw` is a real
// folder and `<folder>/swap` a link to a folder outside; a thread exchanges the two names with
// renameat2(RENAME_EXCHANGE) while the test tries to remove `sw/<name>`.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/owned_fd.h"

namespace tavrin::testing {

class SwappedFolder {
 public:
  // Makes `<folder>/sw` holding `name` and the link `<folder>/swap` to `outside`; throws when
  // it cannot.
  SwappedFolder(const std::filesystem::path& folder, const std::filesystem::path& outside, std::string name);

  // `<folder>/sw/<name>` as the test names it.
  std::filesystem::path inside() const { return folder_ / "sw" / name_; }
  // Makes the real folder's file again when it is gone, whatever name the folder has now.
  void put_back() const;
  // Swaps at least `swaps` times and for as long as `attempts` calls of `attempt` take (each
  // followed by put_back), then stops; true when the real folder is at its own name again.
  bool race(int swaps, int attempts, const std::function<void()>& attempt) const;

 private:
  std::filesystem::path folder_;
  std::string name_;
  platform::OwnedFd own_;
};

}  // namespace tavrin::testing
