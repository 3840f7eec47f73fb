/*
 * Uploads hand-built phone days through render_health_day_summary into a temporary vault, then
 * reads back the stored entries and compares them with exact values. Version 1 days carry day
 * totals, sleep and workouts; version 2 days carry slot maps and are checked against what
 * phone_day_to_health_day and health_day_entries give for the same day. The result pair holds
 * entries written first and refused days second. A separate test without the vault covers the JSON
 * form of a day and the error texts for malformed input.
 */
#include "services/importers/phone_health_days.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "services/importers/breadcrumb_test_vault.h"
#include "services/importers/health_signals.h"

using ::testing::HasSubstr;

namespace tavrin::services::importers {
namespace phone_health_days_test {

namespace fs = std::filesystem;
constexpr std::int64_t kDayStart = 1709593200;  // 2024-03-05T00:00:00+01:00

// Only version, date and offset are set, so each test fills in just the fields it is about. The
// defaults match kDayStart; a test that passes another date or offset can't use that constant for
// its timestamps.
PhoneHealthDay phone_day(std::int64_t v, std::string tz = "+0100", std::string date = "2024-03-05") {
  PhoneHealthDay d;
  d.v = v;
  d.date = std::move(date);
  d.tz = std::move(tz);
  return d;
}

class PhoneHealthDaysTest : public ::testing::Test {
 protected:
  // Uploads within one test write to the same vault, so a later call meets the entries of an
  // earlier one. GoogleTest builds a new fixture for each test, so nothing carries over between
  // tests.
  PhoneIngestResult upload(const std::vector<PhoneHealthDay>& days) {
    return render_health_day_summary(days, "ann", vault_.registry(), vault_.notes());
  }
  fs::path data_file() const { return vault_.data_file("apple-health-iphone"); }
  std::vector<BreadcrumbEntry> stored() const { return vault_.stored("apple-health-iphone"); }

  tavrin::testing::BreadcrumbVault vault_;
};

TEST_F(PhoneHealthDaysTest, VersionOneTotalsSleepAndWorkouts) {
  PhoneHealthDay totals = phone_day(1);
  totals.steps = 8412;
  totals.distance_m = 6120;
  totals.active_kcal = 431;
  totals.resting_hr = 57;
  totals.sleep_minutes = 455;
  totals.sleep_start = "2024-03-05T23:10:00+01:00";
  totals.sleep_end = "2024-03-06T06:45:00+01:00";
  PhoneHealthWorkout walk{" Walking ", "2024-03-05T18:00:00+01:00", "2024-03-05T18:32:40+01:00", 2500,
                          std::nullopt};
  // Ends an hour before it starts and has no name: it is kept with 0 minutes and the fallback name
  // "Workout".
  PhoneHealthWorkout backwards{"", "2024-03-05T19:00:00+01:00", "2024-03-05T18:00:00+01:00", std::nullopt,
                               300};
  // The start can't be read as a time, so this workout yields no entry, yet its day isn't counted
  // as refused.
  PhoneHealthWorkout unreadable{"Yoga", "yesterday", "2024-03-05T18:00:00+01:00", std::nullopt, std::nullopt};
  // Listed out of time order on purpose: the 18:00 walk must still come before the 19:00 workout
  // in the stored entries.
  totals.workouts = {backwards, walk, unreadable};
  auto result = upload({totals});
  ASSERT_TRUE(result) << result.error().to_string();
  // Seven is four day totals, two readable workouts and one sleep entry.
  EXPECT_EQ(*result, (std::pair<std::uint64_t, std::uint64_t>{7, 0}));
  // Hours of a workout come from its rounded minutes: 32 min 40 s becomes 33 min, and 33 / 60 =
  // 0.55, where the exact length would give about 0.544. The 1e-12 tolerance below tells the two
  // apart.
  const std::vector<std::tuple<std::int64_t, std::string, double, std::string>> expected = {
      {kDayStart, "Steps", 0.0, "Steps: 8412 (day total)"},
      {kDayStart, "Distance", 0.0, "Distance: 6.12km walking and running (day total)"},
      {kDayStart, "Active Energy", 0.0, "Active Energy: 431kcal (day total)"},
      {kDayStart, "Resting Heart Rate", 0.0, "Resting Heart Rate: 57 bpm"},
      {kDayStart + 18 * 3600, "Walking", 0.55, "Walking: 18:00-18:32 (33min, 2.50km)"},
      {kDayStart + 19 * 3600, "Workout", 0.0, "Workout: 19:00-18:00 (0min, 300kcal)"},
      {kDayStart + 23 * 3600 + 600, "Sleep", 455.0 / 60, "Sleep: 23:10-06:45 (7.6h asleep)"},
  };
  auto got = stored();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ts, std::get<0>(expected[i])) << i;
    EXPECT_EQ(got[i].source_detail, std::get<1>(expected[i]));
    EXPECT_NEAR(got[i].hours, std::get<2>(expected[i]), 1e-12);
    EXPECT_EQ(got[i].text, std::get<3>(expected[i]));
    EXPECT_EQ(got[i].source, "Health");
    EXPECT_EQ(got[i].tz, "+0100");
  }
}

TEST_F(PhoneHealthDaysTest, SleepWithoutItsTimes) {
  const std::tuple<std::optional<std::string>, std::optional<std::string>, std::int64_t, std::string>
      cases[] = {
          {"2024-03-05T23:10:00+01:00", std::nullopt, kDayStart + 23 * 3600 + 600, "Sleep: (7.6h asleep)"},
          {std::nullopt, std::nullopt, kDayStart, "Sleep: (7.6h asleep)"},
          {"not a time", "2024-03-06T06:45:00+01:00", kDayStart, "Sleep: (7.6h asleep)"},
      };
  // The text shows a clock range only when both times are known, while a readable start alone
  // still sets the timestamp. Without one the entry falls back to the start of the day. Each pass
  // uploads the same date again and replaces the previous entry, hence exactly one stored entry
  // every time.
  for (const auto& [start, end, ts, text] : cases) {
    PhoneHealthDay d = phone_day(1);
    d.sleep_minutes = 455;
    d.sleep_start = start;
    d.sleep_end = end;
    ASSERT_TRUE(upload({d}));
    auto got = stored();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ts, ts);
    EXPECT_EQ(got[0].text, text);
  }
}

TEST_F(PhoneHealthDaysTest, RefusedDaysAndVersionTwo) {
  PhoneHealthDay v2 = phone_day(2, "+0100", "2024-03-06");
  v2.sums["steps"] = {{480, 600}};
  v2.levels["hr"] = {{480, {90, 95}}};
  v2.resting_hr = 60;
  PhoneHealthDay v1 = phone_day(1);
  v1.steps = 10;
  // The version 3 day is refused by itself; the two days beside it are still written.
  auto result = upload({v1, v2, phone_day(3)});
  ASSERT_TRUE(result) << result.error().to_string();
  auto converted = phone_day_to_health_day(v2);
  ASSERT_TRUE(converted);
  const auto v2_entries = health_day_entries(*converted);
  EXPECT_EQ(*result, (std::pair<std::uint64_t, std::uint64_t>{1 + v2_entries.size(), 1}));
  auto got = stored();
  ASSERT_EQ(got.size(), 1 + v2_entries.size());
  // The version 1 day is the earlier date, so its single entry comes first and the rest must be
  // the version 2 entries.
  EXPECT_EQ(std::vector<BreadcrumbEntry>(got.begin() + 1, got.end()), v2_entries);
  const auto note = tavrin::testing::read_file(vault_.day_notes("health") / "2024-03-06.md");
  EXPECT_TRUE(note.ends_with(render_five_minute_table(*converted)));

  // Refusals: a six-byte offset, a date that does not read, another version.
  EXPECT_FALSE(phone_day_to_health_day(phone_day(1)));
  EXPECT_FALSE(phone_day_to_health_day(phone_day(2, "+01:00")));
  EXPECT_FALSE(phone_day_to_health_day(phone_day(2, "+0100", "2024-13-01")));
  // With the file gone, the last check shows that an upload whose days are all refused doesn't
  // create it again.
  fs::remove(data_file());
  auto refused = upload({phone_day(1, "+01:00"), phone_day(2, "+0100", "05.03.2024"), phone_day(0)});
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
  EXPECT_FALSE(fs::exists(data_file()));
}

TEST_F(PhoneHealthDaysTest, ASecondUploadReplacesItsDatesOnly) {
  PhoneHealthDay a = phone_day(1, "+0100", "2024-03-05");
  a.steps = 1;
  PhoneHealthDay b = phone_day(1, "+0100", "2024-03-06");
  b.steps = 2;
  ASSERT_TRUE(upload({a, b}));
  a.steps = 3;
  ASSERT_TRUE(upload({a}));
  std::vector<std::string> texts;
  for (const auto& e : stored()) texts.push_back(e.date + " " + e.text);
  // Sorting makes the comparison independent of the order in which the entries are stored.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"2024-03-05 Steps: 3 (day total)", "2024-03-06 Steps: 2 (day total)"}));
}

TEST(PhoneHealthDayJsonTest, ReadsSlotMapsLevelsAndSpans) {
  auto day = codec::from_json_text<PhoneHealthDay>(R"({"v": 2, "date": "2024-03-05", "tz": "+0100",
      "sums": {"steps": {"480": 12.5, "485": 3}}, "levels": {"hr": {"480": [70, 80]}},
      "spans": [{"kind": "workout", "start": "2024-03-05T07:00:00+01:00", "end": "2024-03-05T07:45:00+01:00",
                 "type": "Running", "route_start": [52.52, 13.405], "labels": ["x"]}]})");
  ASSERT_TRUE(day) << day.error().to_string();
  EXPECT_EQ(day->sums.at("steps"), (SlotSums{{480, 12.5}, {485, 3.0}}));
  EXPECT_EQ(day->levels.at("hr"), (SlotLevels{{480, {70.0, 80.0}}}));
  ASSERT_EQ(day->spans.size(), 1u);
  EXPECT_EQ(day->spans[0].route_start, (LatLon{52.52, 13.405}));
  EXPECT_FALSE(day->spans[0].route_end);
  EXPECT_TRUE(day->workouts.empty());

  // In turn: a required field left out, a slot key that isn't a number, and a level given as a
  // single number instead of a pair.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"date": "2024-03-05", "tz": "+0100"})", "missing field `v`"},
      {R"({"v": 1, "date": "2024-03-05", "tz": "+0100", "sums": {"steps": {"x": 1}}})",
       "invalid type: string \"x\", expected u64"},
      {R"({"v": 1, "date": "2024-03-05", "tz": "+0100", "levels": {"hr": {"5": 1}}})", "invalid type"},
  };
  for (auto [text, error] : refusals) {
    auto bad = codec::from_json_text<PhoneHealthDay>(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_THAT(bad.error().to_string(), HasSubstr(error)) << bad.error().to_string();
  }
}

}  // namespace phone_health_days_test
}  // namespace tavrin::services::importers
