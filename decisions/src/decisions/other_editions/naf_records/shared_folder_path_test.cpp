/*
 * Checks which written entries yield a path and what is cut from them, covering Unix, home and
 * drive forms.
 */
#include "decisions/other_editions/naf_records/shared_folder_path.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SharedFolderPath, KeepsAbsolutePathsOnly) {
  struct Case {
    std::string_view entry;
    std::optional<std::string> want;
  };
  // The remark needs a space before its bracket, so "/srv/x(draft)" stays whole. "C:" and "C:x"
  // lack the slash after the colon, and "1:/x" has no drive letter.
  const Case cases[] = {
      {"/srv/shared (the team's drive)", "/srv/shared"},
      {"  /srv/a b  ", "/srv/a b"},
      {"/srv/x(draft)", "/srv/x(draft)"},
      {"~/Shared", "~/Shared"},
      {"C:\\Users\\ana\\Shared (old)", "C:\\Users\\ana\\Shared"},
      {"d:/work", "d:/work"},
      {"C:", std::nullopt},
      {"C:x", std::nullopt},
      {"1:/x", std::nullopt},
      {"Shared", std::nullopt},
      {"./Shared", std::nullopt},
      {" (only a remark)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_folder_path(c.entry), c.want) << c.entry;
}

}  // namespace
}  // namespace tavrin::decisions
