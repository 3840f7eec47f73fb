/*
 * Checks the text form against fixed times, then compares the birth time of a real file with what
 * a direct statx call reports, so the second test holds on file systems with or without birth
 * times.
 */
#include "services/markdown_service/file_created.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(FileCreated, TextForm) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    std::string_view want;
  };
  // The fraction grows by groups of three digits: 500000000 ns prints as .500 and 123456000 as
  // .123456, while 123456700 needs all nine because its last nonzero digit is the seventh.
  const Case cases[] = {
      {1700000000, 0, "2023-11-14T22:13:20+00:00"},
      {1700000000, 500000000, "2023-11-14T22:13:20.500+00:00"},
      {1700000000, 123456000, "2023-11-14T22:13:20.123456+00:00"},
      {1700000000, 123456700, "2023-11-14T22:13:20.123456700+00:00"},
      {1700000000, 1, "2023-11-14T22:13:20.000000001+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {951782400, 0, "2000-02-29T00:00:00+00:00"},
      {-1, 0, "1969-12-31T23:59:59+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_time_rfc3339(c.seconds, c.nanos), c.want) << c.seconds;
}

TEST(FileCreated, RealFileAndMissingFile) {
  const ::tavrin::testing::TempDir dir_scratch("file-created");
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "x";
  fs::create_symlink(dir / "a.txt", dir / "link");
  EXPECT_EQ(file_created_rfc3339(dir / "missing"), std::nullopt);
  // The link itself exists, but statx follows it to a target that does not, so the result is none.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(file_created_rfc3339(dir / "dangling"), std::nullopt);

  struct statx stx {};
  ASSERT_EQ(::statx(AT_FDCWD, (dir / "a.txt").c_str(), 0, STATX_BTIME, &stx), 0);
  // Without a birth time the only right answer is none; a substitute such as the modification time
  // would fail here.
  if (!(stx.stx_mask & STATX_BTIME)) {
    EXPECT_EQ(file_created_rfc3339(dir / "a.txt"), std::nullopt);
  } else {
    auto text = file_created_rfc3339(dir / "a.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, file_time_rfc3339(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec));
    EXPECT_TRUE(text->ends_with("+00:00")) << *text;
    EXPECT_EQ(file_created_rfc3339(dir / "link"), text) << "links are followed";
  }
}

}  // namespace
}  // namespace tavrin::services
