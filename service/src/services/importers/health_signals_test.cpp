/*
 * Checks how a day of health data turns into breadcrumb entries and a five-minute table, and how
 * an Apple Health export becomes stored days and notes. The signal tests build a day in memory
 * through small helpers, run it through the entry builder and compare flat "label|text" strings,
 * so wording and order are both pinned. The import tests write small XML exports into a temporary
 * vault and look at the returned count, the tally, the notes and the data file. In the re-import
 * test each run depends on what the earlier runs left in the same vault, so its steps must stay in
 * order.
 */
#include "services/importers/health_signals.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "services/importers/breadcrumb_test_vault.h"
#include "testing/breadcrumb_source.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::importers {
namespace health_signals_test {

namespace fs = std::filesystem;
constexpr std::int64_t kDayStart = 1709593200;  // 2024-03-05T00:00:00+01:00

// An empty day on the date and offset that `kDayStart` and `at` also use; change them together.
// Without `resting` the heart rate threshold falls back to its default, which the heart cases
// below count on.
HealthDay day_of(std::optional<std::int64_t> resting = std::nullopt) {
  HealthDay d;
  d.date = "2024-03-05";
  d.tz = "+0100";
  d.resting_hr = resting;
  return d;
}

// The offset is fixed at +01:00 to match the day's "+0100", so an "hh:mm" here is the same clock
// time that the entry texts show.
std::string at(std::string_view hhmm, std::string_view date = "2024-03-05") {
  return fmt::format("{}T{}:00+01:00", date, hhmm);
}

// Both ends fall on 2024-03-05. A span that begins the evening before needs its `start`
// overwritten afterwards, as the sleep test does.
Span span(std::string kind, std::string_view start, std::string_view end) {
  Span s;
  s.kind = std::move(kind);
  s.start = at(start);
  s.end = at(end);
  return s;
}

// "label|text" of every entry, in order.
std::vector<std::string> lines(const HealthDay& day) {
  std::vector<std::string> out;
  for (const auto& e : health_day_entries(day)) out.push_back(e.source_detail + "|" + e.text);
  return out;
}

// The entries other than the day summary.
std::vector<std::string> events(const HealthDay& day) {
  // Drops the summary line so that a case lists just its bouts and events; steps or a resting rate
  // would otherwise add a "Day|" line to the result.
  auto all = lines(day);
  std::erase_if(all, [](const std::string& l) { return l.starts_with("Day|"); });
  return all;
}

// One day followed from slots to note text. Slot keys are minutes after midnight, so 420 is 07:00
// and 1080 is 18:00. The four slots from 420 to 435 make one walk of 310+420+380+260 = 1,370
// steps, while the 40 steps at 18:00 count in the day's 1,410 but are too few for a bout of their
// own.
TEST(HealthSignalsTest, WorkedExampleDayNote) {
  HealthDay d = day_of(58);
  d.spans.push_back(span("mindful", "21:30", "21:40"));
  d.sums["steps"] = {{420, 310}, {425, 420}, {430, 380}, {435, 260}, {1080, 40}};
  d.sums["walk_m"] = {{420, 240}, {425, 330}, {430, 300}, {435, 210}, {1080, 42}};
  // Each level is {average, highest}. With a resting rate of 58, the 121 at 15:00 is raised and no
  // steps or metres share its slot. The 104 and 112 at 07:00 and 07:05 give no entry because the
  // person was walking.
  d.levels["hr"] = {{420, {95.2, 104}}, {425, {101.6, 112}}, {900, {98.0, 121}}, {1080, {72.4, 75}}};
  auto entries = health_day_entries(d);
  // Must stop the test on a mismatch, because the loop below indexes the four-element `expected`
  // by entry position.
  ASSERT_EQ(entries.size(), 4u);
  const std::tuple<std::int64_t, std::string, double> expected[] = {
      {kDayStart, "Day", 0.0},
      {kDayStart + 7 * 3600, "On foot", 20.0 / 60},
      {kDayStart + 15 * 3600, "Heart rate up", 5.0 / 60},
      {kDayStart + 21 * 3600 + 1800, "Mindful", 10.0 / 60},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].ts, std::get<0>(expected[i]));
    EXPECT_EQ(entries[i].source_detail, std::get<1>(expected[i]));
    EXPECT_DOUBLE_EQ(entries[i].hours, std::get<2>(expected[i]));
    EXPECT_EQ(entries[i].source, "Health");
    EXPECT_EQ(entries[i].date, "2024-03-05");
    EXPECT_EQ(entries[i].tz, "+0100");
  }
  models::BreadcrumbSource source;
  const std::string note =
      render_breadcrumb_day_note(entries, source, "health", d.date, render_five_minute_table(d));
  // "Last around 18:05" is the end of the 18:00 slot, not its start. Hours are rounded to one
  // decimal, so 20 minutes shows as 0.3h and 5 minutes as 0.1h. The table rounds averages (101.6
  // gives 102), leaves a cell blank where a slot has no value, and has columns just for the
  // signals this day holds.
  const std::string tail =
      "- 00:00 (+0100) Day: 1,410 steps, 1.12 km on foot, resting heart rate 58 bpm; first steps around "
      "07:00, last "
      "around 18:05; heart readings 07:00-18:05\n"
      "- 07:00 (+0100) [0.3h] On foot: 07:00-07:20 (1,370 steps, 1.08 km)\n"
      "- 15:00 (+0100) [0.1h] Heart rate up while not moving: 15:00-15:05 (up to 121 bpm)\n"
      "- 21:30 (+0100) [0.2h] Mindful session: 21:30-21:40\n"
      "\n"
      "## Every 5 minutes\n"
      "\n"
      "_Heart, surroundings and headphones are average/highest in the slot._\n"
      "\n"
      "| time | steps | on foot m | heart bpm |\n"
      "|---|---|---|---|\n"
      "| 07:00 | 310 | 240 | 95/104 |\n"
      "| 07:05 | 420 | 330 | 102/112 |\n"
      "| 07:10 | 380 | 300 |  |\n"
      "| 07:15 | 260 | 210 |  |\n"
      "| 15:00 |  |  | 98/121 |\n"
      "| 18:00 | 40 | 42 | 72/75 |\n";
  // Guards the subtraction below: sizes are unsigned, so a note shorter than `tail` would wrap to
  // a huge position and make `substr` throw.
  ASSERT_GE(note.size(), tail.size());
  EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
  EXPECT_EQ(note.substr(note.size() - tail.size() - 2, 2), "\n\n");  // right after the frontmatter
}

// Shows which slots form a bout, how large a gap is bridged and what is dropped. A bout ends at
// the end of its last slot, so slots 480 and 490 read 08:00-08:15.
TEST(HealthSignalsTest, SlotRules) {
  struct Case {
    std::string name;
    HealthDay day;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  // `fill` is `auto` so that each case can pass its own lambda; it gets a fresh day with no
  // resting rate.
  auto add = [&](std::string name, auto fill, std::vector<std::string> expected) {
    HealthDay d = day_of();
    fill(d);
    cases.push_back({std::move(name), std::move(d), std::move(expected)});
  };
  add("quiet noise", [](HealthDay& d) { d.levels["noise_db"] = {{480, {60, 79.9}}, {485, {60, 70}}}; }, {});
  add("loud noise",
      [](HealthDay& d) {
        // The quiet slot at 08:05 is bridged, and the text takes the highest peak, 92. The lone
        // slot at 10:00 gives no entry even though it peaks at 95.
        d.levels["noise_db"] = {{480, {70, 85}}, {490, {70, 92}}, {600, {80, 95}}};
      },
      {"Loud surroundings|Loud surroundings: 08:00-08:15 (up to 92 dB)"});
  add("lone 600 steps",
      [](HealthDay& d) {
        d.sums["steps"] = {{480, 600}};
      },
      {"On foot|On foot: 08:00-08:05 (600 steps)"});
  add("lone 400 steps", [](HealthDay& d) { d.sums["steps"] = {{480, 400}}; }, {});
  add("one empty slot between",
      [](HealthDay& d) {
        // The empty 08:05 slot is bridged, so 300 + 300 counts as one bout of 600 steps. In the
        // next case two empty slots split the same steps into two bouts of 300, each too small to
        // report.
        d.sums["steps"] = {{480, 300}, {490, 300}};
      },
      {"On foot|On foot: 08:00-08:15 (600 steps)"});
  add("two empty slots between", [](HealthDay& d) { d.sums["steps"] = {{480, 300}, {495, 300}}; }, {});
  add("running pace",
      [](HealthDay& d) {
        // 750 m in each 5-minute slot is 9 km/h, which is labelled running rather than on foot,
        // from distance alone with no step counts.
        d.sums["walk_m"] = {{480, 750}, {485, 750}, {490, 750}, {495, 750}};
      },
      {"Running|Running: 08:00-08:20 (3.00 km)"});
  add("cycling gap",
      [](HealthDay& d) {
        // Cycling bridges the two empty slots 490 and 495, a gap that splits a walk, so the ride
        // runs from 08:00 to the end of slot 500.
        d.sums["cycle_m"] = {{480, 200}, {485, 200}, {500, 200}};
      },
      {"Cycling|Cycling: 08:00-08:25 (0.60 km)"});
  add("wheelchair gap",
      [](HealthDay& d) {
        // The same two-slot gap splits wheelchair use in two. Pushes are counted per bout, so the
        // second text leaves them out.
        d.sums["wheel_m"] = {{480, 150}, {495, 150}};
        d.sums["push"] = {{480, 1200}};
      },
      {"Wheelchair|Wheelchair: 08:00-08:05 (0.15 km, 1,200 pushes)",
       "Wheelchair|Wheelchair: 08:15-08:20 (0.15 km)"});
  add("daylight",
      [](HealthDay& d) {
        // The text gives the minutes of daylight summed over the slots, 5 + 5 = 10, not the 15
        // minutes between start and end. The 9 minutes at 11:40 give no entry.
        d.sums["daylight_min"] = {{600, 5}, {610, 5}, {700, 9}};
      },
      {"Daylight|In daylight: 10:00-10:15 (10 min)"});
  add("headphones",
      [](HealthDay& d) {
        // Uses the averages, not the peaks: (60 + 71) / 2 = 65.5, shown as 66.
        d.levels["headphone_db"] = {{600, {60, 70}}, {605, {71, 80}}};
      },
      {"Headphones|Headphones: 10:00-10:10 (around 66 dB)"});
  add("heart up while still",
      [](HealthDay& d) {
        // No resting rate, so the limit is 110: the first slot meets it exactly and the second, at
        // 109, ends the bout.
        d.levels["hr"] = {{600, {100, 110}}, {605, {100, 109}}};
      },
      {"Heart rate up|Heart rate up while not moving: 10:00-10:05 (up to 110 bpm)"});
  add("heart up inside a workout",
      [](HealthDay& d) {
        // Both readings are well above the limit, yet neither is reported. The workout covers just
        // the first two minutes of the 10:00 slot, which is enough to rule it out, and the 13:20
        // slot has cycling distance in it.
        d.levels["hr"] = {{600, {120, 130}}, {800, {120, 130}}};
        d.spans.push_back(span("workout", "09:58", "10:02"));
        d.sums["cycle_m"] = {{800, 500}};
      },
      {"Workout|Workout: 09:58-10:02 (4min)", "Cycling|Cycling: 13:20-13:25 (0.50 km)"});
  for (const auto& c : cases) {
    auto got = events(c.day);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // Quiet noise alone yields no entries, not even a day summary, but its values still appear in
  // the table.
  HealthDay quiet = day_of();
  quiet.levels["noise_db"] = {{480, {60, 70}}};
  EXPECT_TRUE(health_day_entries(quiet).empty());
  EXPECT_NE(render_five_minute_table(quiet), "");
}

// The limit is inclusive and applies to the slot's highest value; the average stays at 90
// throughout. The cases fit a limit of resting rate + 40 but at least 100: 75 gives 115, 50 gives
// 100 rather than 90. Without a resting rate it is 110.
TEST(HealthSignalsTest, HeartRateThresholdFollowsRestingRate) {
  const std::tuple<std::optional<std::int64_t>, double, bool> cases[] = {
      {75, 114.9, false},           {75, 115, true},           {50, 99.9, false}, {50, 100, true},
      {std::nullopt, 109.9, false}, {std::nullopt, 110, true},
  };
  for (const auto& [resting, highest, raised] : cases) {
    HealthDay d = day_of(resting);
    d.levels["hr"] = {{600, {90, highest}}};
    EXPECT_EQ(events(d).size(), raised ? 1u : 0u) << highest;
  }
}

// Pins the text for each kind of span, with and without its optional fields. The spans are listed
// out of time order on purpose, since the result must come back sorted by time.
TEST(HealthSignalsTest, SpanTexts) {
  HealthDay d = day_of();
  Span mood = span("mood", "09:00", "09:00");
  mood.daily = true;
  mood.valence = 0.65;
  mood.labels = {"Calm", "Happy"};
  Span plain_mood = span("mood", "09:01", "09:01");
  Span anxious = span("mood", "09:02", "09:02");
  anxious.valence = -0.2;
  anxious.about = {"Work", "Money"};
  Span run = span("workout", "07:00", "07:45");
  run.type = " Running ";
  run.distance_m = 7230;
  run.kcal = 512;
  run.route_start = LatLon{52.52, 13.405};
  run.route_end = LatLon{52.53, 13.415};
  Span drink = span("alcohol", "20:00", "20:00");
  // The half rounds up to "3"; formatting 2.5 with no decimals would round to even and print 2.
  drink.value = 2.5;
  Span coffee = span("caffeine", "08:00", "08:00");
  coffee.value = 80.4;
  // A span whose start cannot be read is left out, as is the one of kind "unknown"; neither stops
  // the other spans from being shown.
  Span bad = span("fall", "xx", "11:00");
  bad.start = "not a time";
  d.spans = {mood,
             plain_mood,
             anxious,
             run,
             drink,
             coffee,
             span("caffeine", "08:10", "08:10"),
             span("toothbrushing", "07:20", "07:20"),
             span("handwashing", "18:02", "18:02"),
             span("handwashing", "07:30", "07:30"),
             span("handwashing", "12:15", "12:15"),
             span("fall", "11:00", "11:00"),
             span("mindful", "10:00", "09:00"),
             bad,
             span("unknown", "10:00", "10:00")};
  // Index 7 is the toothbrushing span, so inserting a span before it shifts this line's target.
  // Its 30 seconds show as "1 min".
  d.spans[7].end = "2024-03-05T07:20:30+01:00";
  const std::vector<std::string> expected = {
      "Running|Running: 07:00-07:45 (45min, 7.23 km, 512kcal), route from 52.5200,13.4050 to 52.5300,13.4150",
      "Toothbrushing|Brushed teeth (1 min)",
      "Handwashing|Washed hands at 07:30, 12:15, 18:02",
      "Caffeine|Caffeine logged: 80 mg",
      "Caffeine|Caffeine logged",
      "State of Mind|The day felt: very pleasant (Calm, Happy)",
      "State of Mind|Feeling: logged",
      "State of Mind|Feeling: unpleasant, about Work, Money",
      "Mindful|Mindful session: 10:00-10:00",
      "Fall|A fall was detected",
      "Drinks|Drinks logged: 3",
  };
  EXPECT_EQ(lines(d), expected);
  auto entries = health_day_entries(d);
  // The three hand washings, given out of order, become one entry with sorted times, placed at the
  // earliest, 07:30.
  EXPECT_EQ(entries[2].ts, kDayStart + 7 * 3600 + 1800);
  EXPECT_DOUBLE_EQ(entries[0].hours, 0.75);
  // The mindful span ends an hour before it starts; its end is pulled up to the start, giving
  // 10:00-10:00 and zero hours instead of a negative length.
  EXPECT_DOUBLE_EQ(entries[8].hours, 0.0);
}

// Sleep parts 20 minutes apart join into one night. Its 7.5h runs from first start to last end
// with the gap included; the parts alone add up to 7h10. A 40-minute sleep is a nap, a 10-minute
// one is dropped, and 4.5 hours in the afternoon counts as sleep, so length matters and not just
// the time of day.
TEST(HealthSignalsTest, SleepAndNaps) {
  HealthDay d = day_of();
  Span night = span("asleep", "23:00", "02:00");
  night.start = at("23:00", "2024-03-04");
  d.spans = {night, span("asleep", "02:20", "06:30"), span("asleep", "13:00", "13:40"),
             span("asleep", "15:00", "15:10")};
  HealthDay long_nap = day_of();
  long_nap.spans = {span("asleep", "13:00", "17:30")};
  EXPECT_EQ(lines(d),
            (std::vector<std::string>{"Sleep|Asleep: 23:00-06:30 (7.5h)", "Nap|Nap: 13:00-13:40 (0.7h)"}));
  EXPECT_EQ(lines(long_nap), (std::vector<std::string>{"Sleep|Asleep: 13:00-17:30 (4.5h)"}));
}

TEST(HealthSignalsTest, DaySummaryAndBadDates) {
  HealthDay d = day_of(61);
  // All four slots count in the total of 84, but the 10 at 08:00 and the 19 at 15:00 are too few
  // to set the first and last times. Those come from the 25 at 08:05 and the 30 at 11:40, whose
  // slot ends at 11:45.
  d.sums["steps"] = {{480, 10}, {485, 25}, {700, 30}, {900, 19}};
  // Fractions are summed before rounding: 2.4 + 1.2 = 3.6 gives 4 floors, whereas rounding each
  // slot first would give 3.
  d.sums["floors"] = {{480, 2.4}, {900, 1.2}};
  d.sums["cycle_m"] = {{600, 100}};
  d.sums["swim_m"] = {{600, 20}};
  d.sums["wheel_m"] = {{600, 30}};
  d.sums["daylight_min"] = {{600, 3.5}};
  EXPECT_EQ(lines(d).front(),
            "Day|Day: 84 steps, 4 floors climbed, 0.10 km cycling, 0.02 km swimming, 0.03 km by wheelchair, "
            "4 min in "
            "daylight, resting heart rate 61 bpm; first steps around 08:05, last around 11:45");
  HealthDay bad = d;
  // Correctly shaped but not a real calendar day, so both functions must return empty despite the
  // day's data.
  bad.date = "2024-02-30";
  EXPECT_TRUE(health_day_entries(bad).empty());
  EXPECT_EQ(render_five_minute_table(bad), "");
  EXPECT_EQ(render_five_minute_table(day_of()), "");
  // Covers the group edges, where no comma may lead the number or follow the minus sign. INT64_MIN
  // has no positive counterpart in 64 bits, so simply negating the value before grouping would
  // overflow.
  const std::pair<std::int64_t, std::string_view> numbers[] = {{0, "0"},
                                                               {999, "999"},
                                                               {1000, "1,000"},
                                                               {123456, "123,456"},
                                                               {1234567, "1,234,567"},
                                                               {-1500, "-1,500"},
                                                               {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (auto [n, text] : numbers) EXPECT_EQ(format_thousands(n), text);
}

TEST(HealthSignalsTest, ImportWritesTheExportsDaysUnderHealth) {
  tavrin::testing::BreadcrumbVault vault;
  const fs::path& registry = vault.registry();
  const fs::path& notes = vault.notes();
  const fs::path tmp_path = vault.root();
  auto source = tavrin::testing::breadcrumb_source("health-1", {models::breadcrumb::AppleHealthExport{}});

  const std::string head = R"(<?xml version="1.0"?><HealthData>)";
  // Well-formed, but body mass makes no entry. That is a success with a count of 0, and the
  // source's folder is not even created.
  tavrin::testing::write_file(
      tmp_path / "empty.xml",
      head + R"(<Record type="HKQuantityTypeIdentifierBodyMass" value="70" )"
             R"(startDate="2024-03-05 08:00:00 +0100" endDate="2024-03-05 08:00:00 +0100"/>)"
             "</HealthData>");
  auto none = import_apple_health_export(source, (tmp_path / "empty.xml").string(), registry, notes);
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(fs::exists(notes / "parsed-time-logs" / "breadcrumb-health-1"));

  tavrin::testing::write_file(
      tmp_path / "export.xml",
      head + R"(<Record type="HKQuantityTypeIdentifierStepCount" sourceName="P" value="600" )"
             R"(startDate="2024-03-05 08:00:00 +0100" endDate="2024-03-05 08:04:00 +0100"/></HealthData>)");
  auto written = import_apple_health_export(source, (tmp_path / "export.xml").string(), registry, notes);
  ASSERT_TRUE(written) << written.error().to_string();
  // 600 steps in one slot give two entries: the day summary and an "On foot" bout.
  EXPECT_EQ(*written, 2u);
  EXPECT_TRUE(fs::exists(notes / "parsed-time-logs" / "breadcrumb-health-1" / "data.json"));
  auto missing = import_apple_health_export(source, (tmp_path / "gone.zip").string(), registry, notes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "Apple Health export not found: " + (tmp_path / "gone.zip").string());
}

// An hourly import of an export nobody replaced writes nothing; a cut-off export is an error that
// leaves every earlier note as it was; a shorter export keeps the days it no longer holds.
TEST(HealthSignalsTest, ReimportsNeverWriteLessThanTheNotesHold) {
  tavrin::testing::BreadcrumbVault vault;
  auto source = tavrin::testing::breadcrumb_source("health-2", {models::breadcrumb::AppleHealthExport{}});
  const fs::path xml = vault.root() / "export.xml";
  // Takes full timestamps because the night crosses midnight; the two parts used below are 20
  // minutes apart, so they join.
  auto sleep = [](std::string_view start, std::string_view end) {
    return fmt::format(R"(<Record type="HKCategoryTypeIdentifierSleepAnalysis" sourceName="W" )"
                       R"(value="HKCategoryValueSleepAnalysisAsleepCore" startDate="{}" endDate="{}"/>)",
                       start, end);
  };
  auto steps_at = [](std::string_view day) {
    return fmt::format(R"(<Record type="HKQuantityTypeIdentifierStepCount" sourceName="P" value="600" )"
                       R"(startDate="{0} 08:00:00 +0100" endDate="{0} 08:04:00 +0100"/>)",
                       day);
  };
  const std::string full = R"(<?xml version="1.0"?><HealthData>)" + steps_at("2024-03-04") +
                           steps_at("2024-03-05") +
                           sleep("2024-03-05 23:00:00 +0100", "2024-03-06 01:00:00 +0100") +
                           sleep("2024-03-06 01:20:00 +0100", "2024-03-06 06:24:00 +0100") + "</HealthData>";
  tavrin::testing::write_file(xml, full);
  // Each run gets its own tally, so its counts belong to that run alone. All runs share the vault
  // and the path, which lets the import compare the export with the last one it took in.
  auto import = [&] {
    ImportTally tally;
    auto result = import_apple_health_export(source, xml.string(), vault.registry(), vault.notes(), &tally);
    return std::pair{result, tally};
  };
  auto [first, tally] = import();
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(tally.summary(), "read 4 records, imported 4, skipped 0");
  // Day notes are found by the source key "health", the data file by the source's id "health-2".
  const fs::path notes = vault.day_notes("health");
  const std::string day5 = tavrin::testing::read_file(notes / "2024-03-05.md");
  // The whole night is listed under the day it began: 23:00 to 06:24 is 7h24, shown as 7.4h. The
  // part after midnight must not appear as a second sleep.
  EXPECT_THAT(day5, HasSubstr("Asleep: 23:00-06:24 (7.4h)")) << day5;
  EXPECT_THAT(day5, Not(HasSubstr("Asleep: 01:20"))) << day5;
  const std::string data = tavrin::testing::read_file(vault.data_file("health-2"));

  // Unchanged: nothing read, nothing written (the data file keeps its time stamp).
  auto [again, unchanged] = import();
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(unchanged.read, 0u);
  EXPECT_EQ(tavrin::testing::read_file(vault.data_file("health-2")), data);

  // Cut off: an error, and the notes and data file stay byte for byte.
  tavrin::testing::write_file(xml, full.substr(0, full.size() - 60));
  auto [cut, cut_tally] = import();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().to_string().starts_with("Apple Health XML parse error: "))
      << cut.error().to_string();
  EXPECT_EQ(tavrin::testing::read_file(notes / "2024-03-05.md"), day5);
  EXPECT_EQ(tavrin::testing::read_file(vault.data_file("health-2")), data);

  // Shorter: the day it still holds is rewritten, the others stay.
  tavrin::testing::write_file(
      xml, R"(<?xml version="1.0"?><HealthData>)" + steps_at("2024-03-05") + "</HealthData>");
  auto [shorter, shorter_tally] = import();
  ASSERT_TRUE(shorter) << shorter.error().to_string();
  // The data file still holds 2024-03-04, which the shorter export lacks. No 2024-03-06 appears
  // either, since the night was stored under 2024-03-05.
  std::set<std::string> dates;
  for (const auto& e : vault.stored("health-2")) dates.insert(e.date);
  EXPECT_EQ(dates, (std::set<std::string>{"2024-03-04", "2024-03-05"}));
  EXPECT_TRUE(fs::exists(notes / "2024-03-04.md"));

  // A folder exists, so it passes the "not found" check and must get its own message.
  fs::create_directories(vault.root() / "folder");
  auto folder =
      import_apple_health_export(source, (vault.root() / "folder").string(), vault.registry(), vault.notes());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().to_string(),
            "Apple Health export is not a regular file: " + (vault.root() / "folder").string());
}

}  // namespace health_signals_test
}  // namespace tavrin::services::importers
