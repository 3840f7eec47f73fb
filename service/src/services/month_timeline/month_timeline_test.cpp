/*
 * Runs the timeline builder on a real index filled with hand-written rows and compares whole days
 * as JSON text. The fixture gives each test its own folders and configuration; add() writes a row
 * from a local wall time, and build() reads a month back. The cases cover month borders, the strip
 * and gaps, source lists and failures.
 */
#include "services/month_timeline/month_timeline.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/json_write.h"
#include "services/config_service.h"
#include "services/registry_index/queries/query_test_fixture.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The configuration cache outlives a single test, so it is cleared on the way in and on the way
// out. Otherwise a test could read settings that belong to another one's folders.
class MonthTimelineTest : public testing::IndexQueryTest {
 protected:
  MonthTimelineTest() : folders_(utils::service_folders_under(dir_.path(), dir_ / "cfg")) {
    invalidate_app_config_cache();
    configure({});
  }
  ~MonthTimelineTest() override { invalidate_app_config_cache(); }

  void configure(std::vector<models::BreadcrumbSource> sources) {
    models::AppConfig config;
    // Keeps the notes folder inside the test's own directory, where the phone health file is
    // looked for.
    config.notes_path_override = (dir_ / "notes").string();
    config.breadcrumb_sources = std::move(sources);
    ASSERT_TRUE(config_save_and_cache(config));
  }

  // One row at a local wall time ("YYYY-MM-DD HH:MM") on a clock `offset` seconds ahead of UTC;
  // `columns` and `values` add further columns.
  void add(std::string_view type, std::string_view local, int offset, std::string_view columns = "",
           std::string_view values = "") {
    // SQLite reads the wall time as UTC, and taking off the offset gives the true instant: 09:00
    // at 3600 is stored as 08:00 UTC. The extra columns and values are pasted in as they are, so
    // both must start with a comma. The serial number keeps each file_path distinct.
    exec(fmt::format(
        "INSERT INTO registry_items (file_path, item_type, status, captured_at, utc_offset{}) VALUES "
        "('{}-{}.md', '{}', 'done', CAST(strftime('%s', '{}') AS INTEGER) - {}, {}{})",
        columns, type, serial_++, type, local, offset, offset, values));
  }

  MonthTimeline build(std::string_view month) {
    auto lock = index_.lock();
    auto built = build_month_timeline(lock.db(), month);
    // A failure is recorded and an empty timeline returned, so the caller's own checks still run.
    EXPECT_TRUE(built) << built.error().to_string();
    return built ? *built : MonthTimeline{};
  }

  utils::ScopedServiceFolders folders_;
  int serial_ = 0;
};

const std::vector<std::string> kAllListed = {"apple_health", "transactions", "whatsapp", "telegram", "git"};

TEST_F(MonthTimelineTest, EmptyMonthListsEveryDate) {
  add("photo", "2024-01-31 12:00", 0);  // the window reaches into the neighbouring months
  add("photo", "2024-03-01 12:00", 0);
  // An item type the query does not select leaves its day empty.
  add("note", "2024-02-10 12:00", 0);
  auto timeline = build("2024-02");
  EXPECT_EQ(timeline.month, "2024-02");
  EXPECT_TRUE(timeline.days.empty());
  // February 2024 has a leap day, hence 29 dates.
  ASSERT_EQ(timeline.empty_days.size(), 29u);
  EXPECT_EQ(timeline.empty_days.front(), "2024-02-01");
  EXPECT_EQ(timeline.empty_days.back(), "2024-02-29");
  EXPECT_TRUE(timeline.sources_this_month.empty());
  EXPECT_EQ(timeline.not_connected, kAllListed);
}

TEST_F(MonthTimelineTest, LateEveningBehindUtcBelongsToTheLocalLastDay) {
  // 23:30 at five hours behind UTC is 04:30 UTC on 1 April, yet the photo belongs to 31 March.
  add("photo", "2024-03-31 23:30", -5 * 3600, ", location_name", ", 'Quito'");
  auto march = build("2024-03");
  ASSERT_EQ(march.days.size(), 1u);
  const auto& day = march.days[0];
  EXPECT_EQ(day.date, "2024-03-31");
  EXPECT_EQ(day.weekday, "Sun");
  EXPECT_EQ(day.first, "23:30");
  EXPECT_EQ(day.last, "23:30");
  EXPECT_EQ(day.hours, std::string(23, '.') + "p");
  EXPECT_EQ(day.places, std::vector<std::string>{"Quito"});
  EXPECT_EQ(march.empty_days.size(), 30u);
  // April's window reads the same row, but its local date drops it.
  EXPECT_TRUE(build("2024-04").days.empty());
}

TEST_F(MonthTimelineTest, DaysCountsStripAndGaps) {
  // Each of these letters takes two bytes in UTF-8, so a label cut by bytes instead of characters
  // would show up.
  const std::string long_text = repeat("\u00f6", 95);
  const std::string bc = ", time_client, time_project, time_text, time_hours";
  struct Case {
    const char* what;
    // Run only once the table has been emptied for its case.
    std::function<void()> rows;
    std::string day;
  };
  const std::vector<Case> cases = {
      {"photos at 09:00 and 13:30 with work inside the first gap",
       [&] {
         add("photo", "2024-03-12 09:00", 3600, ", locality", ", 'Lund'");
         // The location name wins over the locality. Lund, counted twice, is then listed before
         // the garden, counted once.
         add("photo", "2024-03-12 13:30", 3600, ", location_name, locality", ", 'Botanic garden', 'Lund'");
         add("photo", "2024-03-12 13:30", 3600, ", locality", ", 'Lund'");
         // Stored at its end, so one hour of work begins at 09:00.
         add("time_entry", "2024-03-12 10:00", 3600, bc, ", 'Acme', 'Site', 'review', 1.0");
         // The null client and the empty project leave no separators behind: the label is "work
         // log: call".
         add("time_entry", "2024-03-12 11:00", 3600, bc, ", NULL, '', 'call', 0.5");
       },
       R"({"date":"2024-03-12","weekday":"Tue","photos":3,"videos":0,"voice_memos":0,"work_log":2,)"
       R"("breadcrumbs":{},"places":["Lund","Botanic garden"],"first":"09:00","last":"13:30",)"
       R"("hours":".........pww.p..........","gaps":[{"from":"09:00","to":"13:30","minutes":270,)"
       R"("traces":["09:00 work log: Acme · Site · review","10:30 work log: call"]},)"
       R"({"from":"13:30","to":"22:00","minutes":510,"traces":[]}]})"},
      {"breadcrumbs and time entries only",
       [&] {
         // One hour from 08:00 marks both hour 8 and hour 9.
         add("breadcrumb", "2024-03-12 08:00", 0, bc, ", 'git', 'repo', 'commit', 1.0");
         // Two hours ending at 14:00 mark hours 12, 13 and 14.
         add("time_entry", "2024-03-12 14:00", 0, bc, fmt::format(", 'Acme', NULL, '{}', 2.0", long_text));
         // Without a client the breadcrumb is counted under "Breadcrumb".
         add("breadcrumb", "2024-03-12 20:00", 0, ", time_text", ", 'no client'");
       },
       R"({"date":"2024-03-12","weekday":"Tue","photos":0,"videos":0,"voice_memos":0,"work_log":1,)"
       R"("breadcrumbs":{"Breadcrumb":1,"git":1},"places":[],"first":"08:00","last":"20:00",)"
       R"("hours":"........bb..www.....b...","gaps":[]})"},
      // Work entries are stored at their end; a day's work shows from 07:00 to 17:00.
      {"a day's work from its start",
       [&] { add("time_entry", "2024-03-12 17:00", 3600, bc, ", 'Acme', 'Site', 'build', 10.0"); },
       R"({"date":"2024-03-12","weekday":"Tue","photos":0,"videos":0,"voice_memos":0,"work_log":1,)"
       R"("breadcrumbs":{},"places":[],"first":"07:00","last":"17:00",)"
       R"("hours":".......wwwwwwwwwww......","gaps":[]})"},
      {"evening work stays on its evening",
       [&] { add("time_entry", "2024-03-13 00:30", 3600, bc, ", 'Acme', 'Site', 'late', 2.0"); },
       R"({"date":"2024-03-12","weekday":"Tue","photos":0,"videos":0,"voice_memos":0,"work_log":1,)"
       R"("breadcrumbs":{},"places":[],"first":"22:30","last":"00:30",)"
       R"("hours":"......................ww","gaps":[]})"},
      {"an all-day trace, a memo and a breadcrumb in one hour",
       [&] {
         // The suffix makes this an all-day trace: it is counted, but the day still starts at
         // 12:00 and hour 0 stays empty.
         add("breadcrumb", "2024-03-12 00:00", 0, bc, ", 'apple_health', 'Steps \u00b7 day', 'steps', 24.0");
         // Sixty seconds move the start of the next gap to 12:01, which leaves 599 minutes until
         // 22:00.
         add("voice_memo", "2024-03-12 12:00", 0, ", duration_secs", ", 60");
         // Shares hour 12 with the memo, whose letter ranks higher. The null length counts as
         // zero, and the label is cut to 90 characters.
         add("breadcrumb", "2024-03-12 12:10", 0, bc, fmt::format(", 'git', 'repo', '{}', NULL", long_text));
       },
       R"({"date":"2024-03-12","weekday":"Tue","photos":0,"videos":0,"voice_memos":1,"work_log":0,)"
       R"("breadcrumbs":{"apple_health":1,"git":1},"places":[],"first":"12:00","last":"12:10",)"
       R"("hours":"............v...........","gaps":[{"from":"08:00","to":"12:00","minutes":240,"traces":[]},)"
       R"({"from":"12:01","to":"22:00","minutes":599,"traces":["12:10 )" +
           repeat("\u00f6", 90) + R"("]}]})"},
      {"a photo and a video outrank the rest of their hours",
       [&] {
         // Runs until 10:00, exactly where the gap opens, and so is still listed among its traces.
         add("breadcrumb", "2024-03-12 07:00", 0, bc, ", 'git', 'repo', 'early', 3.0");
         // The fraction is dropped, so the video ends at 10:00 and covers hours 8 to 10.
         add("video", "2024-03-12 08:30", 0, ", duration_secs", ", 5400.9");
         // The negative length counts as zero. The memo lies inside the video, so the gap still
         // opens at 10:00, while "last" is 09:15 because the memo started last.
         add("voice_memo", "2024-03-12 09:15", 0, ", duration_secs", ", -30");
       },
       R"({"date":"2024-03-12","weekday":"Tue","photos":0,"videos":1,"voice_memos":1,"work_log":0,)"
       R"("breadcrumbs":{"git":1},"places":[],"first":"07:00","last":"09:15",)"
       R"("hours":".......bppp.............","gaps":[{"from":"10:00","to":"22:00","minutes":720,"traces":["07:00 early"]}]})"},
  };
  for (const auto& c : cases) {
    // All cases share one index, so rows left from the case before would change the counts.
    exec("DELETE FROM registry_items");
    c.rows();
    auto timeline = build("2024-03");
    ASSERT_EQ(timeline.days.size(), 1u) << c.what;
    EXPECT_EQ(codec::to_json_text(timeline.days[0]), c.day) << c.what;
    EXPECT_EQ(timeline.empty_days.size(), 30u) << c.what;
  }
}

TEST_F(MonthTimelineTest, SourcesAcrossTheMonth) {
  const std::string bc = ", time_client, time_project";
  // An all-day breadcrumb has no clock time but still names its source.
  add("breadcrumb", "2024-05-02 00:00", 0, bc, ", 'whatsapp', 'Chat \u00b7 day'");
  add("breadcrumb", "2024-05-20 10:00", 0, bc, ", 'git', 'repo'");
  add("breadcrumb", "2024-05-21 10:00", 0, bc, ", 'git', 'repo'");
  // Falls in the next month, so telegram must not be listed.
  add("breadcrumb", "2024-06-01 10:00", 0, bc, ", 'telegram', 'x'");
  add("photo", "2024-05-31 10:00", 0);
  // Has no capture time, so neither the row nor its source may appear.
  exec(
      "INSERT INTO registry_items (file_path, item_type, status, time_client) VALUES ('u.md', 'breadcrumb', "
      "'done', 'slack')");
  auto timeline = build("2024-05");
  EXPECT_EQ(timeline.sources_this_month, (std::vector<std::string>{"git", "whatsapp"}));
  // The 2nd, 20th, 21st and 31st; the photo's day counts although it adds no source.
  ASSERT_EQ(timeline.days.size(), 4u);
  EXPECT_EQ(timeline.days.front().date, "2024-05-02");
  EXPECT_EQ(timeline.days.back().date, "2024-05-31");
}

TEST_F(MonthTimelineTest, NotConnectedFollowsConfigurationAndPhoneFile) {
  using models::BreadcrumbSource;
  namespace b = models::breadcrumb;
  auto source = [](models::BreadcrumbSourceType type, bool enabled) {
    BreadcrumbSource s;
    s.id = "s";
    s.enabled = enabled;
    s.source_type = std::move(type);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<BreadcrumbSource> sources;
    bool phone_file;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false, kAllListed},
      {"enabled WhatsApp",
       {source({b::WhatsApp{}}, true)},
       false,
       {"apple_health", "transactions", "telegram", "git"}},
      {"disabled WhatsApp", {source({b::WhatsApp{}}, false)}, false, kAllListed},
      {"phone health file", {}, true, {"transactions", "whatsapp", "telegram", "git"}},
      {"git log and browser history",
       {source({b::GitLogFile{}}, true), source({b::BrowserHistory{}}, true),
        source({b::Transactions{}}, true)},
       false,
       {"apple_health", "whatsapp", "telegram"}},
  };
  // The place where the builder looks for the phone's health data under the notes folder.
  const auto phone = dir_ / "notes" / "parsed-time-logs" / "breadcrumb-apple-health-iphone" / "data.json";
  for (const auto& c : cases) {
    configure(c.sources);
    // Clears what an earlier case may have written; removing a missing file is not an error.
    std::filesystem::remove(phone);
    if (c.phone_file) testing::write_file(phone, "{}");
    // Browser history is not among the listed names, so enabling it changes nothing here.
    EXPECT_EQ(build("2024-03").not_connected, c.expected) << c.what;
  }
}

TEST_F(MonthTimelineTest, FailuresAreTheirTexts) {
  auto lock = index_.lock();
  // A month out of range, a word, a full date and an empty text must all be refused.
  for (std::string_view bad : {"2024-13", "March", "2024-03-05", ""}) {
    auto built = build_month_timeline(lock.db(), bad);
    ASSERT_FALSE(built) << bad;
    EXPECT_EQ(built.error().to_string(), fmt::format("not a month: {} (YYYY-MM)", bad));
  }
  ASSERT_TRUE(lock.db().exec("DROP TABLE registry_items"));
  // The month is valid this time, so the failure comes from the missing table.
  EXPECT_FALSE(build_month_timeline(lock.db(), "2024-03"));
}

}  // namespace
}  // namespace tavrin::services
