/*
 * Runs the timeline loader end to end over a small vault written to a scratch directory, once
 * through a built index and once without one. The fixture writes the notes and entry files first,
 * and the index is then built from them, so its contents follow from the frontmatter. A table of
 * queries checks order, paging, filters and merging by item name, while separate tests check the
 * counters and the file fallback. Changing a date or status in the fixture shifts expected values
 * in several tests.
 */
#include "services/timeline_service/timeline_loader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "services/registry_index/rebuild/index_builds.h"
#include "services/registry_index/test_support.h"
#include "time/scoped_tz.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A small vault: two photos (one hidden), a video, voice memos of the four sources, time
// entries and breadcrumbs in and out of the media's days. All at noon UTC.
class TimelineLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real file on disk for memo b to point at, so that b is accessible and its failure is
    // counted. Memo a points at a path that does not exist.
    const std::string present = (dir_ / "present.m4a").string();
    write_file(present, "a");
    note("photos/p1.md", "captured_at: 2024-05-03T12:00:00+00:00\nstatus: done\nidentity: x\n");
    note("photos/p2.md",
         "captured_at: 2024-05-02T10:00:00+00:00\nstatus: pending\nvisual_status: failed\nis_hidden: true\n");
    note("photos/v1.md", "captured_at: 2024-05-01T12:00:00+00:00\nstatus: done\nmedia_type: video\n");
    note("voice/a.md",
         "captured_at: 2024-05-04T12:00:00+00:00\nstatus: pending\nvoice_source: app_recorded\n"
         "source_file: /nonexistent/a.m4a\n");
    note("voice/b.md",
         "captured_at: 2024-05-02T12:00:00+00:00\nstatus: pending\naudio_status: failed\n"
         "voice_source: media_folder\nsource_file: " +
             present + "\n");
    note("voice/c.md",
         "captured_at: 2024-04-20T12:00:00+00:00\nstatus: done\nvoice_source: apple_voice_memos\n"
         "source_file: gone.m4a\nreview_status: reviewed\n");
    note("voice/d.md",
         "captured_at: 2024-04-10T12:00:00+00:00\nstatus: pending\nvoice_source: cli_imported\n"
         "review_status: skipped\n");
    // 2024-05-03 11:00 and 2023-01-01 12:00 UTC; the end times the file fallback reads agree.
    write_file(
        dir_ / "Notes/parsed-time-logs/work/data.json",
        R"({"entries":[{"ts":1714734000,"gmtTimestamp":"2024-05-03 12:00","hours":1,"client":"Acme","project":"Site"},)"
        R"({"ts":1672574400,"gmtTimestamp":"2023-01-01 13:00","hours":1}]})");
    write_file(
        dir_ / "Notes/parsed-time-logs/breadcrumb-maps/data.json",
        R"({"metadata":{"itemType":"breadcrumb"},"entries":[{"ts":1714647600,"source":"maps","text":"walk"},)"
        R"({"ts":1654084800,"source":"maps","text":"old"}]})");
  }

  // Wraps the given lines in the `---` fences of a note's frontmatter; they must end with a
  // newline, or the closing fence would join the last one.
  void note(const std::string& rel, const std::string& frontmatter) {
    write_file(dir_ / ("Registry/me/" + rel), "---\n" + frontmatter + "---\n");
  }

  // Builds from what is on disk at the time of the call, so notes must be written beforehand. A
  // failed build marks the test as failed but does not stop it.
  TimelineService indexed() {
    auto index =
        std::make_shared<RegistryIndex>(testing::open_test_index(dir_.path(), dir_ / "cache/index.sqlite"));
    auto built = full_build(*index, [](unsigned, std::string_view) {});
    EXPECT_TRUE(built) << built.error().to_string();
    return timeline_service_new(dir_ / "Registry", dir_ / "Notes", index);
  }

  // Drives the coroutine to its end on the fixture's runtime. The service reference stays valid
  // because the call blocks until the result is there.
  TimelineData run(const TimelineService& service, TimelineQuery q) {
    return utils::block_on(rt_, get_timeline_data(service, std::move(q)));
  }

  // Members are destroyed in reverse order, so the runtime goes before the directory its work
  // reads from.
  testing::ScratchDir dir_;
  // Pins the local time zone, so the expected days do not depend on the machine running the test.
  timefmt::ScopedTz tz_{"UTC"};
  utils::Runtime rt_{2, 2};
};

// The base query: every source on, with hidden items, year bands, paging and filters left at their
// defaults. Table rows change only what they are about.
TimelineQuery everything() {
  TimelineQuery q;
  q.include_photos = q.include_voice_memos = q.include_videos = true;
  q.include_time_entries = q.include_breadcrumbs = true;
  return q;
}

// "type:name" of each item: the note's stem, or the entry's date for time entries and breadcrumbs.
std::vector<std::string> names(const TimelineData& data) {
  std::vector<std::string> out;
  for (const auto& i : data.items) {
    const bool entry = i.type == "time_entry" || i.type == "breadcrumb";
    out.push_back(i.type + ":" + (entry ? i.date : fs::path(i.file_path.value_or("")).stem().string()));
  }
  return out;
}

TEST_F(TimelineLoaderTest, QueriesOverTheIndex) {
  const auto service = indexed();
  // `items` is the expected page in order, and `total` the count before paging, which leaves out
  // merged entries.
  struct Row {
    std::string what;
    std::function<void(TimelineQuery&)> edit;
    std::vector<std::string> items;
    std::uint64_t total;
  };
  // In the first row the page spans 2024-04-10 to 2024-05-04, so the entry of 2023 and the
  // breadcrumb of 2022 stay out. Eight names come back against a total of 6, because the two
  // merged entries are not counted.
  const std::vector<Row> table{
      {"everything, the page's days merged",
       [](auto&) {},
       {"voice_memo:a", "photo:p1", "time_entry:2024-05-03", "voice_memo:b", "breadcrumb:2024-05-02",
        "video:v1", "voice_memo:c", "voice_memo:d"},
       6},
      {"hidden kept",
       [](auto& q) {
         // Photo p2 was taken at 10:00 on the same day as memo b at 12:00, so it sorts right after
         // b.
         q.include_hidden = true;
         q.include_time_entries = q.include_breadcrumbs = false;
       },
       {"voice_memo:a", "photo:p1", "voice_memo:b", "photo:p2", "video:v1", "voice_memo:c", "voice_memo:d"},
       7},
      {"a page merges only its own days",
       [](auto& q) {
         // Skips a and keeps p1 and b, so the page covers 2024-05-02 to 2024-05-03, and one entry
         // and one breadcrumb fall inside.
         q.limit = 2;
         q.offset = 1;
       },
       {"photo:p1", "time_entry:2024-05-03", "voice_memo:b", "breadcrumb:2024-05-02"},
       6},
      {"offset without limit is ignored",
       [](auto& q) {
         q.offset = 3;
         q.include_time_entries = q.include_breadcrumbs = false;
       },
       {"voice_memo:a", "photo:p1", "voice_memo:b", "video:v1", "voice_memo:c", "voice_memo:d"},
       6},
      {"one page day merges that day",
       [](auto& q) {
         // The page holds p1 alone, so its oldest and newest day are both 2024-05-03 and the
         // breadcrumb of the 2nd is left out.
         q.limit = 1;
         q.offset = 1;
       },
       {"photo:p1", "time_entry:2024-05-03"},
       6},
      {"a from date alone filters nothing",
       [](auto& q) {
         // Memos c and d and video v1 are older than this date and still come back.
         q.date_from = "2024-05-02";
         q.include_time_entries = q.include_breadcrumbs = false;
       },
       {"voice_memo:a", "photo:p1", "voice_memo:b", "video:v1", "voice_memo:c", "voice_memo:d"},
       6},
      {"date range, both ends in",
       [](auto& q) {
         // Memo a of the 4th and the two April memos drop out, while p1 and v1 sit exactly on the
         // two ends and stay.
         q.date_from = "2024-05-01";
         q.date_to = "2024-05-03";
         q.include_breadcrumbs = false;
       },
       {"photo:p1", "time_entry:2024-05-03", "voice_memo:b", "video:v1"},
       3},
      {"lightweight narrows the index query by a from date alone",
       [](auto& q) {
         // The date goes into the index read itself here, so v1, c and d are not loaded and the
         // total falls to 3.
         q.lightweight = true;
         q.date_from = "2024-05-02";
         q.include_time_entries = q.include_breadcrumbs = false;
       },
       {"voice_memo:a", "photo:p1", "voice_memo:b"},
       3},
      {"one type", [](auto& q) { q.asset_type = "video"; }, {"video:v1"}, 1},
      {"all is no filter",
       [](auto& q) {
         q.asset_type = "all";
         q.include_time_entries = q.include_breadcrumbs = false;
       },
       {"voice_memo:a", "photo:p1", "voice_memo:b", "video:v1", "voice_memo:c", "voice_memo:d"},
       6},
      {"an unknown type word", [](auto& q) { q.asset_type = "journal"; }, {}, 0},
      {"time entries alone, paged",
       [](auto& q) {
         // The entries are listed newest first, so offset 1 leaves the one of 2023. The total of 2
         // is taken before paging.
         q.asset_type = "time_entry";
         q.limit = 1;
         q.offset = 1;
       },
       {"time_entry:2023-01-01"},
       2},
      {"breadcrumbs skip the offset without a limit",
       [](auto& q) {
         // The offset drops the breadcrumb of 2024 although no limit is set, in contrast to the
         // media row above that ignores it.
         q.asset_type = "breadcrumb";
         q.offset = 1;
       },
       {"breadcrumb:2022-06-01"},
       2},
      {"breadcrumbs of a range",
       [](auto& q) {
         // Here the total follows the range as well: one of the two breadcrumbs lies in 2024.
         q.asset_type = "breadcrumb";
         q.date_from = "2024-01-01";
         q.date_to = "2024-12-31";
       },
       {"breadcrumb:2024-05-02"},
       1},
      {"an identity keeps only its own items",
       [](auto& q) { q.identity_id = "x"; },
       {"photo:p1", "time_entry:2024-05-03"},
       1},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // A fresh query for each row keeps one row's edits from leaking into the next; the service is
    // shared, as the loader takes it as const.
    auto q = everything();
    row.edit(q);
    auto data = run(service, q);
    EXPECT_EQ(names(data), row.items);
    EXPECT_EQ(data.total_count, row.total);
  }
}

TEST_F(TimelineLoaderTest, CountersDescribeTheWholeCollection) {
  const auto service = indexed();
  auto q = everything();
  q.asset_type = "journal";  // the page is empty; the counters are not
  const auto s = run(service, q).stats;
  // Only p1 is counted. The hidden p2 is left out, and its failed status with it.
  EXPECT_EQ(std::tuple(s.photos_total, s.photos_processed, s.photos_failed), std::tuple(1, 1, 0));
  // Pending is the total less the settled ones: 1 - (1 + 0) = 0.
  EXPECT_EQ(std::tuple(s.videos_total, s.videos_processed, s.videos_failed, s.videos_pending),
            std::tuple(1, 1, 0, 0));
  // a's audio is gone, so it is neither pending nor failed; b's audio exists and failed.
  EXPECT_EQ(std::tuple(s.voice_memos_total, s.voice_memos_processed, s.voice_memos_failed),
            std::tuple(4, 1, 1));
  EXPECT_EQ(std::tuple(s.app_recorded_total, s.app_recorded_pending, s.app_recorded_failed),
            std::tuple(1, 0, 0));
  EXPECT_EQ(std::tuple(s.media_folder_total, s.media_folder_pending, s.media_folder_failed),
            std::tuple(1, 0, 1));
  // Memos c and d: d has a source without a group of its own and falls into this one. It is the
  // pending memo, while c is processed.
  EXPECT_EQ(std::tuple(s.apple_voice_memos_total, s.apple_voice_memos_pending, s.apple_voice_memos_failed),
            std::tuple(2, 1, 0));
  // Both entries of each kind count, including those years away from the media.
  EXPECT_EQ(std::tuple(s.time_sessions_total, s.breadcrumbs_total), std::tuple(2, 2));
  // Index rows carry no review state: every listed item counts as unreviewed.
  EXPECT_EQ(std::tuple(s.reviewed_count, s.skipped_count, s.unreviewed_count), std::tuple(0, 0, 6));
  EXPECT_TRUE(s.year_bands.empty());

  q.include_hidden = true;
  const auto hidden = run(service, q).stats;
  // The hidden p2 now adds one photo and one failure. The memo count stays at 4, as the hidden
  // setting is applied to photos and videos only.
  EXPECT_EQ(std::tuple(hidden.photos_total, hidden.photos_failed, hidden.voice_memos_total),
            std::tuple(2, 1, 4));

  // With year bands the photo and video totals are the bands' sums.
  q.include_year_bands = true;
  const auto banded = run(service, q).stats;
  // Must stop the test here, because with no bands the sums below would be 0 on both sides and
  // match without proving anything.
  ASSERT_FALSE(banded.year_bands.empty());
  std::uint64_t photos = 0, videos = 0;
  for (const auto& b : banded.year_bands) photos += b.total_photos, videos += b.total_videos;
  EXPECT_EQ(std::tuple(banded.photos_total, banded.videos_total), std::tuple(photos, videos));
  EXPECT_EQ(photos, 2u);
}

TEST_F(TimelineLoaderTest, WithoutAnIndexVoiceMemosComeFromTheNotes) {
  // The null index sends the loader to the file scan, which reads the voice notes below the first
  // path.
  TimelineService service{dir_ / "Registry", dir_ / "Notes", nullptr, timeline_access_check_new()};
  auto q = everything();
  q.include_year_bands = true;
  q.include_hidden = true;
  const auto data = run(service, q);
  // The time entry comes from the data file and is merged because its day lies within the page.
  // Photos and the video are absent even with hidden items included, since the scan yields voice
  // memos only.
  EXPECT_EQ(names(data), (std::vector<std::string>{"voice_memo:a", "time_entry:2024-05-03", "voice_memo:b",
                                                   "voice_memo:c", "voice_memo:d"}));
  EXPECT_EQ(data.total_count, 4u);
  const auto& s = data.stats;
  // Year bands were asked for but need an index, so the totals are sums over no bands.
  EXPECT_EQ(std::tuple(s.photos_total, s.photos_processed, s.videos_total, s.videos_pending),
            std::tuple(0, 0, 0, 0));
  EXPECT_EQ(std::tuple(s.voice_memos_total, s.time_sessions_total, s.breadcrumbs_total), std::tuple(4, 2, 0));
  // Unlike index rows, items read from notes carry their review state: c is reviewed, d skipped,
  // and a and b have none.
  EXPECT_EQ(std::tuple(s.reviewed_count, s.skipped_count, s.unreviewed_count), std::tuple(1, 1, 2));
  EXPECT_TRUE(s.year_bands.empty());
}

}  // namespace
}  // namespace tavrin::services
