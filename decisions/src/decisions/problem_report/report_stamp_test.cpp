#include "decisions/problem_report/report_stamp.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::decisions {
namespace {

TEST(ReportStamp, EachValueIsCoveredWhereItStands) {
  EXPECT_EQ(
      report_ok_stamp_text({"2026-12-27T10:00:00.5Z", "It froze\nagain", std::nullopt, std::nullopt, "r-1"}),
      "bug-report\n22:2026-12-27T10:00:00.5Z\n14:It froze\nagain\n-\n-\n3:r-1\n");
  // Text moved from one value to the next, a value left out or given empty, or another time:
  // each is another OK.
  const ReportOk oks[] = {
      {"t", "a\n1:b", std::nullopt, std::nullopt, std::nullopt},
      {"t", "a", "b", std::nullopt, std::nullopt},
      {"t", "a", "", std::nullopt, std::nullopt},
      {"t", "a", std::nullopt, std::nullopt, std::nullopt},
      {"t", "a", std::nullopt, std::nullopt, "b"},
      {"u", "a", std::nullopt, std::nullopt, "b"},
  };
  std::set<std::string> texts;
  for (const ReportOk& ok : oks) texts.insert(report_ok_stamp_text(ok));
  EXPECT_EQ(texts.size(), std::size(oks));
}

}  // namespace
}  // namespace tavrin::decisions
