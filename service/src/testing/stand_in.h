// Test helper: a stand-in program of tests/common/fakes put where a person's own program would lie.
#pragma once

#include <filesystem>

namespace tavrin::testing {

// A copy of `fake` as `target` (its folders made), executable; whatever stood there goes first,
// so a link there is never written through. A copy and not a link into the source tree: a
// round's sandbox hides what lies in the folders it makes private (/tmp, /var/tmp as root), and
// a checkout may lie in one.
inline void install_stand_in(const std::filesystem::path& fake, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  fs::create_directories(target.parent_path());
  fs::remove(target);
  fs::copy_file(fake, target);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace tavrin::testing
