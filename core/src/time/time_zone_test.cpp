/*
 * Checks zone lookup, offsets and wall-time resolution against UTC instants written out by hand.
 * Zones taken from TZ need a ScopedTz in force before TimeZone::local is called, while those
 * fetched by name do not depend on TZ. Zoneinfo zones are answered by the date library and POSIX
 * rules by the C library, so a gap and a fold are tried on both paths. The expected values rest on
 * the zoneinfo installed on the machine that runs the tests.
 */
#include "time/time_zone.h"

#include <gtest/gtest.h>

#include "time/scoped_tz.h"

namespace tavrin::timefmt {
namespace {

// Reads the fields as UTC and goes through no TimeZone, so the expected instants do not depend on
// the lookups under test.
Instant utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return to_instant({{y, mo, d}, h, mi, s});
}

TEST(TimeZone, LocalFollowsTz) {
  {
    ScopedTz tz("America/New_York");
    const TimeZone z = TimeZone::local();
    EXPECT_EQ(z.name(), "America/New_York");
    EXPECT_EQ(z.offset_at(utc(2024, 1, 15, 12, 0)), -5 * 3600);
    EXPECT_EQ(z.offset_at(utc(2024, 7, 15, 12, 0)), -4 * 3600);
    // 03:00 UTC less five hours is 22:00 on the day before, so the date has to move along with the
    // hour.
    const auto lt = z.to_local(utc(2024, 1, 15, 3, 0));
    ASSERT_TRUE(lt);
    EXPECT_EQ(lt->wall, (DateTime{{2024, 1, 14}, 22, 0}));
    EXPECT_EQ(lt->abbreviation, "EST");
    EXPECT_EQ(local_date(utc(2024, 1, 15, 3, 0)), (Date{2024, 1, 14}));
  }
  {
    ScopedTz tz(":Asia/Tokyo");
    EXPECT_EQ(TimeZone::local().offset_at(utc(2024, 1, 15, 12, 0)), 9 * 3600);
  }
  {
    ScopedTz tz("/usr/share/zoneinfo/Asia/Kolkata");
    EXPECT_EQ(TimeZone::local().offset_at(utc(2024, 1, 15, 12, 0)), 5 * 3600 + 1800);
  }
  // The empty value gives UTC at once. The other fails the zone lookup, then fails as a rule
  // because a slash follows its three letters where an offset should start.
  for (const char* value : {"", "Not/AZone"}) {
    ScopedTz tz(value);
    EXPECT_EQ(TimeZone::local().name(), "UTC") << value;
    EXPECT_EQ(TimeZone::local().offset_at(utc(2024, 7, 1, 0, 0)), 0);
  }
}

// A POSIX rule in TZ is read as the C library reads it, so the service's local time is the one
// `date` shows: fixed offsets, quoted names, rules of either hemisphere and the default rules of
// a zone that names its summer time without saying when.
TEST(TimeZone, APosixRuleIsReadAsTheCLibraryReadsIt) {
  // POSIX offsets count westward, so the sign flips: AUD-8 is eight hours east, +28800 seconds,
  // and AUD8:30:15 is -30615. Two dates half a year apart show which half has summer time, January
  // for the southern AEST rule.
  struct Case {
    const char* tz;
    int january;  // offset on 2024-01-15 12:00 UTC
    int july;     // on 2024-07-15 12:00 UTC
    const char* january_abbrev;
    const char* july_abbrev;
  } cases[] = {
      {"AUD-8", 8 * 3600, 8 * 3600, "AUD", "AUD"},
      {":AUD-8", 8 * 3600, 8 * 3600, "AUD", "AUD"},
      {"<+0530>-5:30", 5 * 3600 + 1800, 5 * 3600 + 1800, "+0530", "+0530"},
      {"ABC+3DEF,M3.2.0,M11.1.0", -3 * 3600, -2 * 3600, "ABC", "DEF"},
      {"ABC3DEF", -3 * 3600, -2 * 3600, "ABC", "DEF"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 11 * 3600, 10 * 3600, "AEDT", "AEST"},
      {"AUD8:30:15", -(8 * 3600 + 30 * 60 + 15), -(8 * 3600 + 30 * 60 + 15), "AUD", "AUD"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    const TimeZone z = TimeZone::local();
    EXPECT_EQ(z.offset_at(utc(2024, 1, 15, 12, 0)), c.january) << c.tz;
    EXPECT_EQ(z.offset_at(utc(2024, 7, 15, 12, 0)), c.july) << c.tz;
    EXPECT_EQ(z.to_local(utc(2024, 1, 15, 12, 0))->abbreviation, c.january_abbrev) << c.tz;
    EXPECT_EQ(z.to_local(utc(2024, 7, 15, 12, 0))->abbreviation, c.july_abbrev) << c.tz;
  }
  {
    ScopedTz tz("AUD-8");
    EXPECT_EQ(TimeZone::local().name(), "AUD-8");
    EXPECT_EQ(local_wall_time(utc(2024, 7, 15, 20, 0)), (DateTime{{2024, 7, 16}, 4, 0}));
    EXPECT_EQ(local_date(utc(2024, 7, 15, 20, 0)), (Date{2024, 7, 16}));
  }
  // The rule's clock changes: 02:00 ABC jumps to 03:00 DEF on 2024-03-10, 02:00 DEF goes back to
  // 01:00 ABC on 2024-11-03.
  ScopedTz tz("ABC+3DEF,M3.2.0,M11.1.0");
  // A rule's zone holds the rule's text but no offsets; these are asked of the C library, which
  // follows the process's TZ. So z has to be used while this value is set, before the last loop
  // changes it.
  const TimeZone z = TimeZone::local();
  // At 02:30 in March the offset a day earlier, -3 h, gives 05:30 UTC and the one a day later, -2
  // h, gives 04:30. Neither offset is in force at its own instant, so the time is skipped, and a
  // search between the two finds the jump at 05:00. At 01:30 in November both 03:30 and 04:30 UTC
  // hold, which makes a fold.
  struct Wall {
    DateTime wall;
    LocalKind kind;
    Instant earliest;
    Instant latest;
  } walls[] = {
      {{{2024, 3, 10}, 1, 59}, LocalKind::unique, utc(2024, 3, 10, 4, 59), utc(2024, 3, 10, 4, 59)},
      {{{2024, 3, 10}, 2, 30}, LocalKind::nonexistent, utc(2024, 3, 10, 5, 0), utc(2024, 3, 10, 5, 0)},
      {{{2024, 3, 10}, 3, 0}, LocalKind::unique, utc(2024, 3, 10, 5, 0), utc(2024, 3, 10, 5, 0)},
      {{{2024, 11, 3}, 1, 30}, LocalKind::ambiguous, utc(2024, 11, 3, 3, 30), utc(2024, 11, 3, 4, 30)},
      {{{2024, 11, 3}, 2, 0}, LocalKind::unique, utc(2024, 11, 3, 5, 0), utc(2024, 11, 3, 5, 0)},
      {{{2024, 7, 1}, 23, 0}, LocalKind::unique, utc(2024, 7, 2, 1, 0), utc(2024, 7, 2, 1, 0)},
  };
  for (const auto& w : walls) {
    const LocalResolution r = z.resolve(w.wall);
    EXPECT_EQ(r.kind, w.kind) << w.wall.hour << ":" << w.wall.minute;
    EXPECT_EQ(r.earliest, w.earliest) << w.wall.hour << ":" << w.wall.minute;
    EXPECT_EQ(r.latest, w.latest) << w.wall.hour << ":" << w.wall.minute;
  }
  // What is no rule stays UTC, as the C library's offset for it is.
  for (const char* value : {"AB-3", "AUD", "Europe/Nowhere"}) {
    // The first has two letters where a rule needs three, the second has no offset after its name,
    // and the third has a slash where the offset should be.
    ScopedTz other(value);
    EXPECT_EQ(TimeZone::local().name(), "UTC") << value;
    EXPECT_EQ(TimeZone::local().offset_at(utc(2024, 7, 1, 0, 0)), 0) << value;
  }
}

// New York moves from 02:00 EST to 03:00 EDT on 2024-03-10 and from 02:00 EDT back to
// 01:00 EST on 2024-11-03.
TEST(TimeZone, ClockChangeGapsAndFolds) {
  // The same kinds of wall time as for the rule above, this time answered from the zone's own
  // table of changes.
  const auto z = TimeZone::named("America/New_York");
  ASSERT_TRUE(z);
  struct Case {
    DateTime wall;
    LocalKind kind;
    Instant earliest;
    Instant latest;
  };
  const Case cases[] = {
      {{{2024, 3, 10}, 1, 59}, LocalKind::unique, utc(2024, 3, 10, 6, 59), utc(2024, 3, 10, 6, 59)},
      {{{2024, 3, 10}, 2, 30}, LocalKind::nonexistent, utc(2024, 3, 10, 7, 0), utc(2024, 3, 10, 7, 0)},
      {{{2024, 3, 10}, 3, 0}, LocalKind::unique, utc(2024, 3, 10, 7, 0), utc(2024, 3, 10, 7, 0)},
      {{{2024, 11, 3}, 1, 30}, LocalKind::ambiguous, utc(2024, 11, 3, 5, 30), utc(2024, 11, 3, 6, 30)},
      {{{2024, 11, 3}, 2, 0}, LocalKind::unique, utc(2024, 11, 3, 7, 0), utc(2024, 11, 3, 7, 0)},
  };
  for (const auto& c : cases) {
    const LocalResolution r = z->resolve(c.wall);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.earliest, c.earliest);
    EXPECT_EQ(r.latest, c.latest);
  }
  // Picks the second pass, at -5 h. Without the argument from_local would give the first, 05:30
  // UTC.
  EXPECT_EQ(z->from_local({{2024, 11, 3}, 1, 30}, TimeZone::Prefer::latest), utc(2024, 11, 3, 6, 30));
  // Both passes of the fold show the same wall time.
  EXPECT_EQ(z->to_local(utc(2024, 11, 3, 5, 30))->wall, z->to_local(utc(2024, 11, 3, 6, 30))->wall);
}

TEST(TimeZone, SkippedLocalMidnightStillAnswers) {
  // Santiago skipped 00:00-01:00 on 2024-09-08.
  const auto z = TimeZone::named("America/Santiago");
  ASSERT_TRUE(z);
  // The day starts at 01:00 here, so code that asks for local midnight gets the moment of the
  // jump, which reads back as 01:00 under the new offset.
  const LocalResolution r = z->resolve({{2024, 9, 8}, 0, 0});
  EXPECT_EQ(r.kind, LocalKind::nonexistent);
  EXPECT_EQ(z->to_local(r.earliest)->wall, (DateTime{{2024, 9, 8}, 1, 0}));
}

TEST(TimeZone, NamedAndUtc) {
  EXPECT_FALSE(TimeZone::named("Mars/Olympus"));
  EXPECT_FALSE(TimeZone::named(""));
  EXPECT_EQ(TimeZone::utc().to_local(Instant{0, 5})->wall, (DateTime{{1970, 1, 1}, 0, 0, 0, 5}));
  // Such an instant is past the calendar's years, so to_local returns none before it asks the zone
  // for an offset.
  EXPECT_FALSE(TimeZone::utc().to_local(Instant{INT64_MAX, 0}));
  const auto helsinki = TimeZone::named("Europe/Helsinki");
  ASSERT_TRUE(helsinki);
  EXPECT_EQ(helsinki->to_local(utc(2024, 7, 1, 21, 30))->wall, (DateTime{{2024, 7, 2}, 0, 30}));
}

}  // namespace
}  // namespace tavrin::timefmt
