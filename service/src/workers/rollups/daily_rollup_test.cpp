/*
 * Tests the daily note at two levels: the text helpers and the renderer on hand-made captures, and
 * the path from rows in a test index to finished text. Tests that check clock times pin the zone
 * to Helsinki through `ScopedTz`, since the code under test uses the machine's own zone. Expected
 * bodies are compared as exact text or as long substrings, so a change in spacing or section order
 * shows up here.
 */
#include "workers/rollups/daily_rollup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/temp_dir.h"
#include "time/scoped_tz.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers::rollup_processor {
namespace {

// 2024-01-15 00:00 in Helsinki (UTC+2), in milliseconds.
constexpr std::int64_t kMidnight = 1705269600000;
// Milliseconds of a wall-clock time on that day: `at(9, 5)` adds 32,700 seconds to midnight. The
// `LL` factor makes the product 64-bit.
std::int64_t at(int h, int m) {
  return kMidnight + (h * 3600 + m * 60) * 1000LL;
}

TEST(DailyRollupTest, TitlesLinksAndTimes) {
  timefmt::ScopedTz tz("Europe/Helsinki");
  EXPECT_EQ(truncate_title("  a\nb\r\n ", 50), "a b");
  EXPECT_EQ(truncate_title(std::string(70, 'x'), 60), std::string(60, 'x') + "...");
  // "é" takes two bytes, so the text is 61 bytes long and a cut at 60 would split it; the whole
  // letter has to go.
  EXPECT_EQ(truncate_title(std::string(59, 'x') + "é", 60), std::string(59, 'x') + "...");
  // The three links cover the three outcomes in turn: below the parent folder, below the folder
  // itself, and below neither.
  EXPECT_EQ(notes_relative_link("/v/Registry/photos/a.md", "/v/Notes"), "../Registry/photos/a.md");
  EXPECT_EQ(notes_relative_link("/v/Notes/x/a.md", "/v/Notes"), "x/a.md");
  EXPECT_EQ(notes_relative_link("/w/a.md", "/v/Notes"), "/w/a.md");
  EXPECT_EQ(local_time_hhmm(at(9, 5)), "09:05");
}

// No zone is pinned, as the title comes from the calendar date and no clock time is printed.
TEST(DailyRollupTest, EmptyDay) {
  EXPECT_EQ(render_daily_rollup({2024, 1, 15}, "/v/Notes", {}),
            "# Daily Entry - Monday, January 15, 2024\n\n*No captures recorded for this day.*\n");
}

TEST(DailyRollupTest, FullBody) {
  timefmt::ScopedTz tz("Europe/Helsinki");
  const std::string long_caption(200, 'c');
  DayCaptures c;
  // The mix covers the fallbacks: an absent transcription against an empty one, a photo with no
  // file and so no image line, and a caption longer than the timeline's limit. The breadcrumb must
  // leave no trace, not even a 10:00 section. The photo of 09:12 comes before the voice memo of
  // the same minute here, yet the timeline lists the voice memo first.
  c.items = {
      {"photo", at(9, 12), {}, "Two\nlines", "/v/Registry/photos/a.md"},
      {"voice_memo", at(9, 12), {}, {}, "/v/Registry/voice/m.md"},
      {"voice_memo", at(9, 5), "", {}, {}},
      {"photo", at(8, 0), {}, long_caption, {}},
      {"video", at(23, 59), {}, {}, "/v/Registry/videos/v.md"},
      {"breadcrumb", at(10, 0), {}, {}, {}},
  };
  // The three "work" rows must merge into 3.5 hours. "chores" has 0 hours, so it shows no duration
  // in the timeline but "0.0 hours" in the summary.
  c.entries = {{"work", at(14, 0), 1.0},
               {"work", at(13, 0), 2.0},
               {"work", at(12, 0), 0.5},
               {"chores", at(12, 30), 0}};
  c.people = {{"Ann", 2}, {"Bo", 1}};
  c.places = {{"Home", 1}};
  const std::string expected =
      "# Daily Entry - Monday, January 15, 2024\n\n"
      "## Hour by Hour Timeline\n\n*Use this timeline to reconstruct your day's activities.*\n\n"
      "### 08:00 - 08:59\n"
      "- 📷 **08:00** - " +
      std::string(60, 'c') +
      "...\n\n"
      "### 09:00 - 09:59\n"
      "- 🎙️ **09:05** - \n"
      "- 🎙️ **09:12** - Voice memo\n"
      "- 📷 **09:12** - Two lines\n  ![](../Registry/photos/a.jpg)\n\n"
      "### 12:00 - 12:59\n"
      "- ⏱️ **12:00** - work (0.5h)\n"
      "- ⏱️ **12:30** - chores\n\n"
      "### 13:00 - 13:59\n- ⏱️ **13:00** - work (2.0h)\n\n"
      "### 14:00 - 14:59\n- ⏱️ **14:00** - work (1.0h)\n\n"
      "### 23:00 - 23:59\n- 🎬 **23:59** - Video\n  ![](../Registry/videos/v.jpg)\n\n"
      "## Captures by Type\n\n"
      "### Voice Memos (2)\n- [09:12 - Voice memo](../Registry/voice/m.md)\n- 09:05 - \n\n"
      "### Photos (2)\n- 09:12 - Two\nlines\n  ![](../Registry/photos/a.jpg)\n- 08:00 - " +
      long_caption +
      "\n\n"
      "### Videos (1)\n- [23:59 - Video](../Registry/videos/v.md)\n\n"
      "### Time Entries (4)\n- work - 3.5 hours\n- chores - 0.0 hours\n\n"
      "## People\n- Ann (2 photos)\n- Bo (1 photo)\n\n"
      "## Locations\n- Home (1 photo)\n\n"
      "## Stats\n- Voice memos: 2\n- Photos: 2\n- Videos: 1\n- Time entries: 4\n- Time logged: 3.5 hours\n";
  EXPECT_EQ(render_daily_rollup({2024, 1, 15}, "/v/Notes", c), expected);
}

// A work entry is stored at the instant written in its log (the end of its span), whatever
// offset the log was written in. The day note lists it at that instant's local time, on that
// local day: the machine here is in Helsinki (UTC+2).
TEST(DailyRollupTest, WorkEntriesShowAtTheLocalTimeOfTheirStoredTimestamp) {
  timefmt::ScopedTz tz("Europe/Helsinki");
  tavrin::testing::TempDir root;
  auto index = services::testing::open_test_index(root.path(), root / "index.sqlite");
  // Seconds since 1970 of 2024-01-15 <h>:<m> written at an offset of `offset` minutes.
  const auto written = [](int h, int m, int offset) {
    // 2024-01-15 00:00 UTC, two hours after `kMidnight`. Subtracting the offset turns the written
    // clock time into UTC: 23:45 at +330 minutes is 18:15 UTC, which is 20:15 in Helsinki.
    constexpr std::int64_t kJan15Utc = 1705276800;
    return std::to_string(kJan15Utc + h * 3600 + m * 60 - offset * 60);
  };
  // The first part of each pair is SQL text for the name and hours columns, the second the
  // timestamp in seconds.
  const std::pair<const char*, std::string> rows[] = {
      {"'midnight', 1", written(0, 0, 120)},     // Helsinki's own midnight: the day's first instant
      {"'kolkata', 1.5", written(23, 45, 330)},  // 18:15 UTC
      {"'late', 2", written(21, 59, 0)},         // 23:59 here, begun before 22:00
      {"'new-york', 8", written(17, 0, -300)},   // 22:00 UTC, still the 15th there and in UTC
      {"'overnight', 2", written(22, 30, 0)},    // 22:30 to 00:30 here
  };
  std::string values;
  // Joins the rows into one VALUES list. The index in the path keeps the paths distinct, and the
  // values follow the column order of the INSERT below, giving for example
  // ('/l/w/data.json#entry-0', 'time_entry', 1705269600, 'midnight', 1).
  for (std::size_t i = 0; i < std::size(rows); ++i)
    values += (i ? "," : "") + std::string("('/l/w/data.json#entry-") + std::to_string(i) +
              "', 'time_entry', " + rows[i].second + ", " + rows[i].first + ")";
  ASSERT_TRUE(index.lock().db().exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, time_log_name, time_hours) VALUES " +
      values));
  auto body = [&](Date day) {
    return render_daily_rollup(day, root / "Notes", read_day_captures(index, day));
  };

  // Three of the five rows belong to the 15th, adding up to 1 + 1.5 + 2 = 4.5 hours. The timeline
  // runs by clock time, the summary by hours, so "late" is last in one and first in the other.
  const std::string fifteenth = body({2024, 1, 15});
  EXPECT_THAT(fifteenth, HasSubstr("### 00:00 - 00:59\n- ⏱️ **00:00** - midnight (1.0h)\n\n"
                                   "### 20:00 - 20:59\n- ⏱️ **20:15** - kolkata (1.5h)\n\n"
                                   "### 23:00 - 23:59\n- ⏱️ **23:59** - late (2.0h)\n\n"
                                   "## Captures by Type\n\n"
                                   "### Time Entries (3)\n- late - 2.0 hours\n- kolkata - 1.5 hours\n"
                                   "- midnight - 1.0 hours\n\n"))
      << fifteenth;
  EXPECT_THAT(fifteenth, HasSubstr("- Time entries: 3\n- Time logged: 4.5 hours\n")) << fifteenth;

  // The local 16th begins at 22:00 UTC on the 15th. "new-york" falls exactly on that instant and
  // "overnight" half an hour later, so both belong here, with 8 + 2 = 10 hours.
  const std::string sixteenth = body({2024, 1, 16});
  EXPECT_THAT(sixteenth, HasSubstr("## Hour by Hour Timeline\n\n*Use this timeline to reconstruct your day's "
                                   "activities.*\n\n"
                                   "### 00:00 - 00:59\n- ⏱️ **00:00** - new-york (8.0h)\n"
                                   "- ⏱️ **00:30** - overnight (2.0h)\n\n## Captures by Type\n"))
      << sixteenth;
  EXPECT_THAT(sixteenth, HasSubstr("- Time entries: 2\n- Time logged: 10.0 hours\n")) << sixteenth;

  // "midnight" sits on the boundary between the 14th and the 15th. An empty 14th shows that the
  // end of a day is exclusive.
  EXPECT_EQ(body({2024, 1, 14}),
            "# Daily Entry - Sunday, January 14, 2024\n\n*No captures recorded for this day.*\n");
}

// The photo's timestamp is 0 and no zone is pinned, so the checks stay away from clock times and
// look at the counts and at what must be absent.
TEST(DailyRollupTest, OnlyPhotosHaveNoTimeLoggedLine) {
  DayCaptures c;
  c.items = {{"photo", 0, {}, "x", {}}};
  const auto body = render_daily_rollup({1970, 1, 1}, "/v/Notes", c);
  EXPECT_THAT(body, HasSubstr("- Voice memos: 0\n- Photos: 1\n- Videos: 0\n- Time entries: 0\n")) << body;
  EXPECT_THAT(body, Not(HasSubstr("Time logged")));
  EXPECT_THAT(body, Not(HasSubstr("### Voice Memos")));
}

}  // namespace
}  // namespace tavrin::workers::rollup_processor
