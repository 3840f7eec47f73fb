/*
 * Fills a fresh index by plain SQL and checks what the time entry and breadcrumb reads return.
 * Items are flattened into strings, so one comparison covers which rows come back, their order and
 * their fields. Times in the range tests are built from local_midnight_seconds, so the
 * expectations do not depend on the machine's time zone.
 */
#include "services/registry_index/queries/time_entry_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/registry_index/queries/local_day.h"
#include "services/registry_index/queries/query_test_fixture.h"

namespace tavrin::services {
namespace {

class TimeEntryReadsTest : public testing::IndexQueryTest {
 protected:
  // "id|date|title|description" of each item, in order.
  static std::vector<std::string> shown(const Result<std::vector<TimelineItem>>& items) {
    std::vector<std::string> out;
    EXPECT_TRUE(items) << items.error().to_string();
    // EXPECT_TRUE does not stop the test, so an error must return before items is dereferenced.
    if (!items) return out;
    // An absent description shows as "-", which sets it apart from an empty one.
    for (const auto& i : *items)
      out.push_back(i.id + "|" + i.date + "|" + std::to_string(i.timestamp) + "|" + i.title + "|" +
                    i.description.value_or("-"));
    return out;
  }
};

TEST_F(TimeEntryReadsTest, WholeLocalDaysNewestFirstWithTheirDescriptions) {
  const auto day = *local_midnight_seconds("2024-03-10");
  const auto next = *local_midnight_seconds("2024-03-11");
  // The first three entries sit on the edges of the day: its first second, its last second, and
  // the first second of the next day. The fourth has no time at all.
  exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, time_client, time_project, "
      "time_category, "
      "time_hours, time_text, time_log_name) VALUES "
      "('/l/work/data.json#entry-0', 'time_entry', " +
      std::to_string(day) +
      ", 'Acme', 'Site', 'dev', 1.5, 't', 'work'),"
      "('/l/work/data.json#entry-1', 'time_entry', " +
      std::to_string(next - 1) +
      ", '', '', '', 0, NULL, 'work'),"
      "('/l/work/data.json#entry-2', 'time_entry', " +
      std::to_string(next) +
      ", 'Late', '', '', NULL, NULL, 'work'),"
      "('/l/x/data.json#entry-0', 'time_entry', NULL, '', '', '', NULL, NULL, NULL),"
      "('/l/t/data.json#entry-0', 'breadcrumb', " +
      std::to_string(day + 60) +
      ", 'maps', 'walk', '', 0, NULL, 't'),"
      "('/l/t/data.json#entry-1', 'breadcrumb', " +
      std::to_string(day + 120) + ", NULL, '', '', 2.5, NULL, 't')");
  const auto ms = [](std::int64_t s) { return std::to_string(s * 1000); };
  // The same date as start and end covers that whole day, so both edge rows are in and entry-2 is
  // out. The empty strings of entry-1 leave nothing in its description, but its 0 hours do.
  EXPECT_EQ(shown(registry_time_entries_in_range(index_, "2024-03-10", "2024-03-10")),
            (std::vector<std::string>{
                "time-entry-work-entry-1|2024-03-10|" + ms(next - 1) + "|work|0.00h",
                "time-entry-work-entry-0|2024-03-10|" + ms(day) + "|work|Acme / Site / dev / 1.50h"}));
  // A date that does not read sets no bound; a row without a time has no date.
  auto all = shown(registry_time_entries_in_range(index_, "2024/03/10", std::nullopt));
  // With no bound set, all four time entries come back, the one without a time included; the
  // breadcrumbs do not.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front(), "time-entry-work-entry-2|2024-03-11|" + ms(next) + "|work|Late");
  // A NULL log name gives "unknown" in the id but "Time Entry" as the title.
  EXPECT_EQ(all.back(), "time-entry-unknown-entry-0|unknown|0|Time Entry|-");
  // The title of a breadcrumb is its client, or "Breadcrumb" when that is NULL. Its hours have one
  // decimal and are left out at 0, so entry-0 shows only "walk".
  EXPECT_EQ(shown(registry_breadcrumbs_in_range(index_, "2024-03-10", "2024-03-10")),
            (std::vector<std::string>{"breadcrumb-t-entry-1|2024-03-10|" + ms(day + 120) + "|Breadcrumb|2.5h",
                                      "breadcrumb-t-entry-0|2024-03-10|" + ms(day + 60) + "|maps|walk"}));
  auto entries = registry_time_entries_in_range(index_, "2024-03-10", "2024-03-10");
  ASSERT_TRUE(entries && !entries->empty());
  // The list is newest first, so back() is entry-0, the one row stored with a text.
  EXPECT_EQ(entries->back().life_domains, (std::vector<std::string>{"Career"}));
  EXPECT_EQ(entries->back().transcription, "t");
  EXPECT_TRUE(entries->back().processed);
}

// An entry is stored at the end of its span. With its hours it is found, dated and timed by that
// stored time, as the plain read finds it: work that ran over midnight belongs to the day it ended.
TEST_F(TimeEntryReadsTest, EntriesWithHoursAreThoseOfTheirStoredTime) {
  const auto day = *local_midnight_seconds("2024-03-10");
  const auto next = *local_midnight_seconds("2024-03-11");
  const auto hour = [](std::int64_t h) { return h * 3600; };
  // Two spans cross midnight. entry-0 ends as the 10th begins, so its 1.5 hours started at 22:30
  // on the 9th; entry-2 ends at 00:30 on the 11th after 2 hours, so it started at 22:30 on the
  // 10th.
  exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, time_hours, time_log_name) VALUES "
      "('/l/w/data.json#entry-0', 'time_entry', " +
      std::to_string(day) +
      ", 1.5, 'w'),"
      "('/l/w/data.json#entry-1', 'time_entry', " +
      std::to_string(day + hour(17)) +
      ", 10, 'w'),"
      "('/l/w/data.json#entry-2', 'time_entry', " +
      std::to_string(next + 1800) +
      ", 2, 'w'),"
      "('/l/w/data.json#entry-3', 'time_entry', " +
      std::to_string(next - 1) +
      ", NULL, 'w'),"
      "('/l/w/data.json#entry-4', 'time_entry', " +
      std::to_string(next + 60) + ", 0, 'w')");
  const auto ms = [](std::int64_t s) { return std::to_string(s * 1000); };
  // std::to_string prints six decimals, hence "1.500000". A "-" marks NULL hours, which must stay
  // distinct from a stored 0.
  auto with_hours = [&](const std::string& date) {
    std::vector<std::string> out;
    auto rows = registry_time_entry_hours_in_range(index_, date, date);
    EXPECT_TRUE(rows) << rows.error().to_string();
    if (rows)
      for (const auto& r : *rows)
        out.push_back(r.item.id + "|" + r.item.date + "|" + std::to_string(r.item.timestamp) + "|" +
                      (r.hours ? std::to_string(*r.hours) : "-"));
    return out;
  };
  // entry-3 has no hours and is still listed. entry-2 is missing although most of its span lies in
  // this day.
  EXPECT_EQ(with_hours("2024-03-10"),
            (std::vector<std::string>{"time-entry-w-entry-3|2024-03-10|" + ms(next - 1) + "|-",
                                      "time-entry-w-entry-1|2024-03-10|" + ms(day + hour(17)) + "|10.000000",
                                      "time-entry-w-entry-0|2024-03-10|" + ms(day) + "|1.500000"}));
  EXPECT_EQ(with_hours("2024-03-11"),
            (std::vector<std::string>{"time-entry-w-entry-2|2024-03-11|" + ms(next + 1800) + "|2.000000",
                                      "time-entry-w-entry-4|2024-03-11|" + ms(next + 60) + "|0.000000"}));
  // Nothing is listed for the 9th, though the hours of entry-0 reach back into it.
  EXPECT_TRUE(with_hours("2024-03-09").empty());
  for (const std::string date : {"2024-03-10", "2024-03-11"}) {
    auto plain = registry_time_entries_in_range(index_, date, date);
    auto rows = registry_time_entry_hours_in_range(index_, date, date);
    ASSERT_TRUE(plain && rows);
    // The sizes are asserted first, so the loop cannot index past the end of plain.
    ASSERT_EQ(plain->size(), rows->size()) << date;
    for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ((*rows)[i].item.id, (*plain)[i].id) << date;
  }
}

TEST_F(TimeEntryReadsTest, UndecodableRowsAreSkipped) {
  // "many" cannot be read as a number, so entry-0 fails to decode. It has the later time and is
  // read first, so finding entry-1 shows that the read goes on after a bad row.
  exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, time_hours) VALUES "
      "('/l/a/data.json#entry-0', 'time_entry', 100, 'many'), ('/l/a/data.json#entry-1', 'time_entry', 50, "
      "1)");
  auto items = registry_time_entries_in_range(index_, std::nullopt, std::nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  // No log name was inserted, hence "unknown" in the id.
  EXPECT_EQ(items->front().id, "time-entry-unknown-entry-1");
}

}  // namespace
}  // namespace tavrin::services
