/*
 * Checks the bounds on the requested line count and the shape of one log's entry, using files in a
 * temporary folder.
 */
#include "daemon/support/log_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::support {
namespace {

// Covers both bounds, the values beside them and the largest 64-bit number; only a missing request
// gives 200.
TEST(LogView, LinesWantedAreHeldWithinTenToFiveThousand) {
  struct Case {
    std::optional<std::uint64_t> requested;
    std::uint64_t n;
  };
  const Case cases[] = {
      {std::nullopt, 200}, {0, 10}, {3, 10}, {10, 10}, {11, 11}, {5000, 5000}, {99999, 5000},
      {UINT64_MAX, 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(log_lines_wanted(c.requested), c.n) << c.requested.value_or(0);
}

TEST(LogView, AnEntryHoldsThePathTheTailAndTheCount) {
  tavrin::testing::TempDir dir;
  const auto file = dir.path() / "daemon.log";
  // The file starts with a byte-order mark and uses Windows line ends; neither may show in the
  // tail, and the last line end must not count as a fourth line.
  tavrin::testing::write_file(file,
                              "\xEF\xBB\xBF"
                              "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(log_view_entry(file, 10),
            (nlohmann::json{{"path", file.string()}, {"tail", "one\ntwo\nthree"}, {"total_lines", 3}}));
  const auto missing = log_view_entry(dir.path() / "Quobel.log", 10);
  EXPECT_TRUE(missing["total_lines"].is_null());
  EXPECT_TRUE(missing["tail"].get<std::string>().starts_with("(NO LOG FILE at " +
                                                             (dir.path() / "Quobel.log").string()));
  // A path that is not UTF-8 is shown with U+FFFD rather than failing the reply.
  const auto odd = log_view_entry(dir.path() / "\xFF.log", 10);
  EXPECT_EQ(odd["path"], (dir.path() / "\xEF\xBF\xBD.log").string());
  // dump() throws on ill-formed UTF-8, so this shows the notice in the tail was repaired as well
  // as the path.
  EXPECT_NO_THROW((void)odd.dump());
}

}  // namespace
}  // namespace tavrin::daemon::support
