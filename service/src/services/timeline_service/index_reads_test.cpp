/*
 * Reads the timeline through a service that has no registry index, so the time-entry calls have to
 * fall back to data.json files written into a scratch folder. One set of entries mixes usable,
 * unusable and edge-case records, and the expected items, the count and the date ranges are all
 * checked against that same set. Breadcrumbs have no such fallback and must come back empty. A
 * separate table checks when a voice memo counts as accessible.
 */
#include "services/timeline_service/index_reads.h"

#include <gtest/gtest.h>

#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class TimeEntryFilesTest : public ::testing::Test {
 protected:
  fs::path logs() const { return dir_ / "Notes/parsed-time-logs"; }
  // The null third argument is the absent index; it is what sends the time-entry reads to the
  // files below logs().
  TimelineService no_index() const {
    return {dir_ / "Registry", dir_ / "Notes", nullptr, timeline_access_check_new()};
  }
  testing::ScratchDir dir_;
};

TEST_F(TimeEntryFilesTest, FallbackItemsFromTheDataFiles) {
  // Each gmtTimestamp is the end of the work, so the start is that time minus the hours: 00:30 on
  // 4 May less 1 hour starts at 23:30 on 3 May. The first four entries become items. Three more
  // have positive hours but no end time that can be used (none, null, or a T form without
  // seconds), so they are counted but not listed, which makes the count 7.
  write_file(
      logs() / "client-work/data.json",
      R"({"entries":[)"
      R"({"gmtTimestamp":"2024-05-03 10:30","hours":1.5,"category":".::.::  Acme / Site / Review ","comment":"notes"},)"
      R"({"gmtTimestamp":"2024-05-04 00:30","hours":1,"client":"Beta","project":"Web"},)"
      R"({"gmtTimestamp":"2024-05-05T08:00:00","hours":2,"date":"2024-06-01","client":"OnlyClient"},)"
      R"({"gmtTimestamp":"2024-05-06 09:00:00.250","hours":0.25},)"
      R"({"gmtTimestamp":"2024-05-07 10:00","hours":0},)"
      R"({"gmtTimestamp":"2024-05-07 10:00","hours":-1},)"
      R"({"gmtTimestamp":"2024-05-07 10:00"},)"
      R"({"hours":3},)"
      R"({"gmtTimestamp":"2024-05-07T10:00","hours":1},)"
      R"({"gmtTimestamp":null,"hours":1,"extra":{"ignored":true}}]})");
  // The editor plug-in's own output folder is not a log; a malformed or mistyped file is skipped.
  write_file(logs() / "client-work/data/data.json",
             R"({"entries":[{"gmtTimestamp":"2024-05-03 10:30","hours":1}]})");
  write_file(logs() / "broken/data.json", "not json");
  // The quoted "1" is text, not a number, so this entry must add nothing to the items or the
  // count.
  write_file(logs() / "typed/data.json", R"({"entries":[{"gmtTimestamp":"2024-05-03 10:30","hours":"1"}]})");

  const auto service = no_index();
  const auto items = get_time_session_items(service, std::nullopt, std::nullopt);
  struct Want {
    std::string id, date, description;
    std::optional<std::string> origin;
  };
  // The origin is the first two parts of the category, without its leading marks, or else client
  // and project together. An entry's own date replaces the day shown but not the start, so the
  // third entry starts on 5 May yet is listed under 2024-06-01.
  const std::vector<Want> want{
      {"time-entry-data-0", "2024-05-03", "09:00 · 1h30m · notes", "Acme / Site"},
      {"time-entry-data-1", "2024-05-03", "23:30 · 1h", "Beta / Web"},
      {"time-entry-data-2", "2024-06-01", "06:00 · 2h", std::nullopt},  // a client needs a project here
      {"time-entry-data-3", "2024-05-06", "08:45 · 15m", std::nullopt},
  };
  // Must stop the test on a mismatch, because the loop below indexes both lists up to the size of
  // want.
  ASSERT_EQ(items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(items[i].id, want[i].id);
    EXPECT_EQ(items[i].date, want[i].date);
    EXPECT_EQ(items[i].description, want[i].description);
    EXPECT_EQ(items[i].detected_origin, want[i].origin);
    EXPECT_EQ(items[i].title, "client-work");
    EXPECT_EQ(items[i].type, "time_entry");
    EXPECT_EQ(items[i].media_type, "time");
    EXPECT_EQ(items[i].review_status, "reviewed");
    EXPECT_EQ(items[i].file_path, (logs() / "client-work/data.json").string());
  }
  EXPECT_EQ(items[0].timestamp, 1714726800000);  // 2024-05-03 09:00 read as UTC

  // Entries with positive hours count, with or without a usable end time.
  EXPECT_EQ(count_time_entries(service), 7u);
  EXPECT_EQ(count_breadcrumbs(service), 0u);
  EXPECT_TRUE(get_breadcrumb_items(service, std::nullopt, std::nullopt).empty());

  // The starts fall on 3, 3, 5 and 6 May. The range from 4 to 31 May therefore finds two,
  // including the entry shown under 2024-06-01, and 30 February is no real day, so that row gets
  // all four.
  struct Range {
    std::optional<std::string> from, to;
    std::size_t count;
  };
  // The filter reads the start's day; it is off with one bound or a bound that does not parse.
  for (const auto& r : std::vector<Range>{{"2024-05-03", "2024-05-03", 2},
                                          {"2024-05-04", "2024-05-31", 2},
                                          {"2024-05-03", std::nullopt, 4},
                                          {"2024-05-03", "someday", 4},
                                          {"2024-02-30", "2024-05-03", 4}}) {
    SCOPED_TRACE(r.from.value_or("-") + " " + r.to.value_or("-"));
    EXPECT_EQ(get_time_session_items(service, r.from, r.to).size(), r.count);
  }
}

// No log is written here, so the reads must treat an absent folder like an empty one.
TEST_F(TimeEntryFilesTest, MissingFolderGivesNothing) {
  EXPECT_EQ(count_time_entries(no_index()), 0u);
  EXPECT_TRUE(get_time_session_items(no_index(), "2024-01-01", "2024-12-31").empty());
}

TEST(TimelineAccess, VoiceMemoSources) {
  testing::ScratchDir dir;
  write_file(dir / "here.m4a", "a");
  const std::string here = (dir / "here.m4a").string(), gone = (dir / "gone.m4a").string();
  const auto check = timeline_access_check_new();
  struct Row {
    std::optional<std::string> file, source;
    bool accessible;
  };
  // A path to a missing file denies access for the recorded, media-folder and imported sources,
  // but not for an absent or unknown source or for applevoicememos. Without a path there is
  // nothing to miss. The lower-case apprecorded row shows that case does not matter.
  for (const auto& r : std::vector<Row>{{std::nullopt, "AppRecorded", true},
                                        {gone, std::nullopt, true},
                                        {gone, "Somewhere", true},
                                        {gone, "applevoicememos", true},
                                        {gone, "apprecorded", false},
                                        {gone, "MediaFolder", false},
                                        {gone, "CliImported", false},
                                        {here, "CLIIMPORTED", true}}) {
    SCOPED_TRACE(r.source.value_or("-"));
    EXPECT_EQ(is_voice_memo_accessible(check, r.file, voice_source_kind(r.source)), r.accessible);
  }
}

}  // namespace
}  // namespace tavrin::services
