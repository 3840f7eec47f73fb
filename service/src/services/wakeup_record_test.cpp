/*
 * Pins the JSON forms of a wake-up: the file text, which must round-trip exactly, the value form
 * with sorted keys, and the inputs that reading accepts or refuses. `kFull` and `full()` describe
 * the same record as text and as a struct, so a change to one needs the same change in the other.
 */
#include "services/wakeup_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

// Serves as input and as expected output, so its indentation and key order matter to the byte. The
// id "w1" is accepted here because the record reader takes any string; the id's form is checked
// when a wake-up file is read.
const char* kFull = R"({
  "id": "w1",
  "at": "2025-03-01T07:30",
  "repeat": "weekly",
  "cadence": "every Saturday",
  "map": "household",
  "instruction": "Check the bills",
  "created_at": "2025-02-20T10:00:00Z",
  "created_by": "agent",
  "last_fired": "2025-03-14T09:05"
})";

Wakeup full() {
  Wakeup w;
  w.id = "w1";
  w.at = WakeupTime{{{2025, 3, 1}, 7, 30}};
  w.repeat = WakeupRepeat::weekly;
  w.cadence = "every Saturday";
  w.map = "household";
  w.instruction = "Check the bills";
  w.created_at = "2025-02-20T10:00:00Z";
  w.created_by = "agent";
  w.last_fired = WakeupTime{{{2025, 3, 14}, 9, 5}};
  return w;
}

TEST(WakeupRecordTest, FileTextRoundTripsAndLeavesNonesOut) {
  auto w = read_wakeup_json(kFull);
  ASSERT_TRUE(w) << w.error().to_string();
  EXPECT_EQ(*w, full());
  EXPECT_EQ(wakeup_json_text(*w), kFull);

  Wakeup bare = full();
  bare.map.reset();
  bare.created_by.reset();
  bare.last_fired.reset();
  const std::string text = wakeup_json_text(bare);
  EXPECT_THAT(text, Not(HasSubstr("map")));
  EXPECT_THAT(text, Not(HasSubstr("created_by")));
  EXPECT_THAT(text, Not(HasSubstr("last_fired")));
  // A missing optional key reads back as none, so leaving the three keys out loses nothing.
  EXPECT_EQ(read_wakeup_json(text), bare);
}

TEST(WakeupRecordTest, ValueFormSortsKeys) {
  // An `nlohmann::json` object keeps its keys in sorted order, so the declared order seen in the
  // file text is lost here.
  auto value = wakeup_json_value(full());
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "cadence", "created_at", "created_by", "id", "instruction",
                                            "last_fired", "map", "repeat"}));
  EXPECT_EQ(value["last_fired"], "2025-03-14T09:05");
  Wakeup bare = full();
  bare.last_fired.reset();
  EXPECT_FALSE(wakeup_json_value(bare).contains("last_fired"));

  // A stamp on its own: absent is null in both forms, and the seconds are never written.
  EXPECT_EQ(codec::to_json_text(bare.last_fired), "null");
  EXPECT_TRUE(codec::to_json_value(bare.last_fired).is_null());
  // The 59 seconds are cut off, not rounded: the result is 09:30, not 09:31.
  const std::optional<WakeupTime> late{WakeupTime{{{2026, 5, 31}, 9, 30, 59}}};
  EXPECT_EQ(codec::to_json_text(late), R"("2026-05-31T09:30")");
  EXPECT_EQ(codec::to_json_value(late), "2026-05-31T09:30");
}

TEST(WakeupRecordTest, ReadingForms) {
  const std::string head = R"({"id": "w", "at": "2025-03-01T07:30", "repeat": "once", "cadence": "c", )";
  // The unknown key `note` is skipped along with its nested value, so a file with extra keys still
  // reads.
  auto extra = read_wakeup_json(head + R"("instruction": "i", "created_at": "t", "note": {"x": [1]}})");
  ASSERT_TRUE(extra) << extra.error().to_string();
  auto nulls = read_wakeup_json(head + R"("instruction": "i", "created_at": "t", "map": null, "last_fired":
      null})");
  ASSERT_TRUE(nulls) << nulls.error().to_string();
  EXPECT_EQ(nulls->map, std::nullopt);
  EXPECT_EQ(nulls->last_fired, std::nullopt);
  // In an array a value is known only by its place, so the absent `map`, `created_by` and
  // `last_fired` must be held open with nulls to make up the nine.
  auto positional =
      read_wakeup_json(R"(["w", "2025-03-01T07:30", "daily", "c", null, "i", "t", null, null])");
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_EQ(positional->repeat, WakeupRepeat::daily);
}

TEST(WakeupRecordTest, ReadingErrors) {
  // Leaves out `at` and ends in a comma, so that each case can add its own ending to an otherwise
  // complete record.
  const std::string head =
      R"({"id": "w", "repeat": "once", "cadence": "c", "instruction": "i", "created_at": "t", )";
  struct Case {
    std::string text;
    std::string error;
  };
  // The `at` cases cover text that is too long, too short or wrongly separated, and then values
  // outside the calendar or clock: month 13, 30 February and 24:00. `nill` and `nul` fail
  // differently because the first has a wrong letter while the second simply runs out of text.
  // Repeat words must match in case, so "Daily" is refused.
  const Case cases[] = {
      {head + R"("at": "2025-03-01T07:30:00"})", "trailing input"},
      {head + R"("at": "2025-03-14T09:05Z"})", "trailing input"},
      {head + R"("at": "2025-03-14"})", "premature end of input"},
      {head + R"("at": "2025-03-14 09:05"})", "input contains invalid characters"},
      {head + R"("at": "2025-13-01T09:05"})", "input is out of range"},
      {head + R"("at": "2025-02-30T09:05"})", "input is out of range"},
      {head + R"("at": "2025-03-01T24:00"})", "input is out of range"},
      {head + R"("at": 1741000000})", "invalid type: integer `1741000000`, expected a string"},
      {head + R"("at": "2025-03-01T07:30", "last_fired": nill})", "expected ident"},
      {head + R"("at": "2025-03-01T07:30", "last_fired": nul)", "EOF"},
      {head + R"("at": "2025-03-01T07:30", "repeat": "x"})", "duplicate field `repeat`"},
      {R"({"id": "w", "at": "2025-03-01T07:30", "repeat": "Daily"})",
       "unknown variant `Daily`, expected one of `once`, `daily`, `weekly`, `monthly`"},
      {R"({"id": "w", "at": "2025-03-01T07:30", "repeat": "once"})", "missing field `cadence`"},
      {R"(["w", "2025-03-01T07:30", "daily"])", "invalid length 3, expected struct Wakeup with 9 elements"},
      {R"("w")", "invalid type: string \"w\", expected struct Wakeup"},
  };
  for (const auto& c : cases) {
    auto w = read_wakeup_json(c.text);
    ASSERT_FALSE(w) << c.text;
    // Matches only part of the message, so a case does not have to spell out other text around it,
    // such as a position.
    EXPECT_THAT(w.error().to_string(), HasSubstr(c.error)) << c.text << "\n" << w.error().to_string();
  }
}

}  // namespace
}  // namespace tavrin::services
