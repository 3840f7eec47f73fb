#include "daemon/home_narrative.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

void set_mtime(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ReadNarrativeFile, TrimsAndStampsOrGivesNothing) {
  tavrin::testing::TempDir dir;
  struct Case {
    std::string name, text;
    std::int64_t mtime;
    std::optional<NarrativeFile> expected;
  };
  const auto p = [&](const std::string& name) { return (dir / name).string(); };
  const Case cases[] = {
      {"text.md", "\n ---\nkey: v\n---\n# Now\u00a0\n\n", 1714566896,
       NarrativeFile{"---\nkey: v\n---\n# Now", "2024-05-01T12:34:56+00:00", p("text.md")}},
      {"old.md", "x", -100, NarrativeFile{"x", "1970-01-01T00:00:00+00:00", p("old.md")}},
      {"blank.md", "\n  \n\t\n", 0, std::nullopt},
      {"bad.md", "\xff\xfe", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.text);
    set_mtime(dir / c.name, c.mtime);
    EXPECT_EQ(read_narrative_file(dir / c.name), c.expected) << c.name;
  }
  EXPECT_EQ(read_narrative_file(dir / "missing.md"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::daemon
