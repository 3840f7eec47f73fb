/*
 * Pins the offset parsing and the date arithmetic with fixed instants, mostly around the epoch,
 * where truncating division would go wrong. The machine-zone functions are tested under a
 * temporary zone, so the results do not hang on the host's setting.
 */
#include "services/importers/breadcrumb_time.h"

#include <gtest/gtest.h>

#include "time/scoped_tz.h"

namespace tavrin::services::importers {
namespace {

TEST(BreadcrumbTimeTest, ParseUtcOffset) {
  const std::pair<const char*, int> cases[] = {
      {"+0100", 3600}, {"-0530", -19800}, {"-0130", -5400}, {"+01", 0},       {"Z", 0},
      {"", 0},         {"0100x", 36000},  {"+ab30", 1800},  {"+1400", 50400},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_utc_offset(text), seconds) << text;
}

TEST(BreadcrumbTimeTest, DateAndSlotAndRfc3339) {
  // 2024-03-05T09:07:59Z is 10:07:59 at +0100.
  const std::int64_t ts = 1709629679;
  EXPECT_EQ(local_date_and_slot(ts, "+0100"), (std::pair<std::string, int>{"2024-03-05", 605}));
  // Second -1 is day -1, second 86399; 86399 / 300 is 287, and 287 * 5 is 1435.
  EXPECT_EQ(local_date_and_slot(-1, "+0000"), (std::pair<std::string, int>{"1969-12-31", 1435}));
  EXPECT_EQ(local_date_and_slot(0, "-0100"), (std::pair<std::string, int>{"1969-12-31", 1380}));
  EXPECT_EQ(timestamp_rfc3339_with_offset(1709626500, "+0100"), "2024-03-05T09:15:00+01:00");
  EXPECT_EQ(timestamp_rfc3339_with_offset(1709626500, "-0530"), "2024-03-05T02:45:00-05:30");
  EXPECT_EQ(timestamp_rfc3339_with_offset(1709626500, "+9900"), "2024-03-05T08:15:00+00:00");
  EXPECT_EQ(timestamp_rfc3339_with_offset(1709626500, ""), "2024-03-05T08:15:00+00:00");
}

TEST(BreadcrumbTimeTest, LocalZoneFunctions) {
  timefmt::ScopedTz tz("Asia/Kolkata");
  EXPECT_EQ(local_utc_offset_text(), "+0530");
  EXPECT_EQ(local_date_of_timestamp(1709663400), "2024-03-06");  // 18:30Z is midnight local
  timefmt::ScopedTz west("America/St_Johns");
  const std::string west_offset = local_utc_offset_text();
  // The offset is that of the moment the test runs, so both the standard and the daylight-saving
  // value must pass.
  EXPECT_TRUE(west_offset == "-0330" || west_offset == "-0230") << west_offset;
  // The largest timestamp has no calendar date and takes the fallback text.
  EXPECT_EQ(local_date_of_timestamp(std::numeric_limits<std::int64_t>::max()), "1970-01-01");
}

TEST(BreadcrumbTimeTest, TimeOfDayWrapsBothWays) {
  EXPECT_EQ(local_time_of_day(1709596800, "+0530"), "05:30");  // 00:00Z
  EXPECT_EQ(local_time_of_day(1709595000, "-0100"), "22:30");  // 23:30Z
  // 400 days before the epoch plus seven hours: the shift by whole days must not change the time
  // of day.
  EXPECT_EQ(local_time_of_day(-86400 * 400 + 3600 * 7, "+0000"), "07:00");
  EXPECT_EQ(local_time_of_day(-60, "+0000"), "23:59");
}

}  // namespace
}  // namespace tavrin::services::importers
