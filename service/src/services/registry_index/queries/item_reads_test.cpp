/*
 * Checks the item reads, the two forms of the voice memo listing and the local-day conversions.
 * The database tests insert rows through the fixture's exec as raw SQL, then read them back
 * through `index_`, so they can also hold rows that do not decode. Row times are chosen around one
 * day on which New York changes its clocks, and rows that must be left out stand beside those that
 * must be returned.
 */
#include "services/registry_index/queries/item_reads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/log_capture.h"
#include "codec/json_text_sink.h"
#include "codec/json_write.h"
#include "services/registry_index/queries/local_day.h"
#include "services/registry_index/queries/query_test_fixture.h"
#include "services/registry_index/queries/voice_memo_list.h"
#include "time/scoped_tz.h"

namespace tavrin::services {
namespace {

// Pins the local zone, so the day bounds and date texts expected below do not depend on the
// machine that runs the tests.
class ItemReadsTest : public testing::IndexQueryTest {
 protected:
  // Reduces a list to its file paths, so one comparison checks both membership and order. A failed
  // read is reported as a test failure and gives an empty list, which lets the test go on.
  std::vector<std::string> paths(const Result<std::vector<TimelineItem>>& items) {
    std::vector<std::string> out;
    EXPECT_TRUE(items) << items.error().to_string();
    if (items)
      for (const auto& i : *items) out.push_back(*i.file_path);
    return out;
  }

  timefmt::ScopedTz zone_{"America/New_York"};
};

// The day is 1710129600 - 1710046800 = 82800 seconds long, or 23 hours. Rows sit one second before
// it, on its first second, on its last second and on the first second after it.
TEST_F(ItemReadsTest, OneLocalDayNewestFirst) {
  // 10 March 2024 in New York runs from 05:00 UTC to 04:00 UTC next day (clocks go forward).
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at) VALUES
    ('before.md', 'photo', 'done', 1710046799), ('first.md', 'photo', 'done', 1710046800),
    ('last.md', 'video', 'pending', 1710129599), ('after.md', 'photo', 'done', 1710129600),
    ('t.json#entry-0', 'time_entry', 'done', 1710050000), ('b.json#entry-0', 'breadcrumb', 'done', 1710050000),
    ('undated.md', 'photo', 'done', NULL))");
  // The same date at both ends selects a single day, and the largest 32-bit page size puts all its
  // rows on page 0.
  auto day =
      registry_get_items(index_, 0, 4294967295u, std::nullopt, "2024-03-10", "2024-03-10", std::nullopt);
  EXPECT_EQ(paths(day), (std::vector<std::string>{"last.md", "first.md"}));
  EXPECT_EQ((*day)[0].date, "2024-03-10");
  // The stored seconds come out as milliseconds.
  EXPECT_EQ((*day)[0].timestamp, 1710129599000);

  // A start date that does not read sets no lower bound; undated rows sort last.
  auto open_start =
      registry_get_items(index_, 0, 100, std::nullopt, "2024/03/10", std::nullopt, std::nullopt);
  EXPECT_EQ(paths(open_start),
            (std::vector<std::string>{"after.md", "last.md", "first.md", "before.md", "undated.md"}));
  EXPECT_EQ(open_start->back().date, "unknown");
  EXPECT_EQ(open_start->back().timestamp, 0);

  auto filtered = registry_get_items(index_, 0, 100, "photo", std::nullopt, std::nullopt, "done");
  EXPECT_EQ(paths(filtered), (std::vector<std::string>{"after.md", "first.md", "before.md", "undated.md"}));
  // With no type given, status is the first parameter instead of the second.
  EXPECT_EQ(paths(registry_get_items(index_, 0, 100, std::nullopt, std::nullopt, std::nullopt, "pending")),
            (std::vector<std::string>{"last.md"}));
  // The four photos in order are after, first, before and undated, so page 1 of size 2 holds the
  // last two.
  EXPECT_EQ(paths(registry_get_items(index_, 1, 2, "photo", std::nullopt, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"before.md", "undated.md"}));
  // Quoting is the binder's job: a filter text never changes the statement.
  EXPECT_TRUE(
      paths(registry_get_items(index_, 0, 100, "photo' OR '1'='1", std::nullopt, std::nullopt, std::nullopt))
          .empty());
}

TEST_F(ItemReadsTest, RowsDecodeIntoTimelineItems) {
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at, photo_uuid, people, albums,
      life_domains, is_favorite, source_file_xxhash) VALUES
    ('R/me/photos/a.md', 'photo', 'done', 1710058500.25, NULL, 'Ann, Bo', 'x,, y', '', 1, 'H'),
    ('R/me/voice/memo.one.md', 'voice_memo', 'pending', 1710058400, NULL, NULL, NULL, NULL, NULL, 'H'),
    ('N/log/data.json#entry-3', 'time_entry', 'done', 1710058300, NULL, NULL, NULL, NULL, 0, 'H'),
    ('R/me/photos/bad.md', 'photo', NULL, 1710058200, NULL, NULL, NULL, NULL, NULL, 'H'),
    ('R/me/photos/text.md', 'photo', 'done', '2024-03-10', NULL, NULL, NULL, NULL, NULL, 'H'))");
  // Must exist before the read, since the warnings are logged while the rows are stepped.
  log::LogCapture logs;
  auto items = registry_find_by_hash(index_, "H");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  // Column indexes in these messages count from 0: status is 3 and captured_at is 2.
  EXPECT_TRUE(logs.contains("Failed to parse row in find_by_hash: Invalid column type NULL at index: 3"));
  EXPECT_TRUE(logs.contains("Failed to parse row in find_by_hash: Invalid column type TEXT at index: 2"));

  const auto& photo = (*items)[0];
  EXPECT_EQ(photo.id, "photo-unknown");
  EXPECT_EQ(photo.title, "Photo");
  EXPECT_TRUE(photo.processed);
  EXPECT_EQ(photo.timestamp, 1710058500250);  // a REAL keeps its milliseconds
  EXPECT_EQ(photo.people, (std::vector<std::string>{"Ann", "Bo"}));
  // Unlike the people list of people_stats, this split keeps an empty piece: 'x,, y' has three
  // entries, with the blank before y trimmed.
  EXPECT_EQ(photo.albums, (std::vector<std::string>{"x", "", "y"}));
  // An empty text reads as no list, not as a list holding one empty name.
  EXPECT_EQ(photo.life_domains, std::nullopt);
  EXPECT_EQ(photo.is_favorite, true);
  EXPECT_TRUE(photo.is_accessible && photo.is_from_current_identity);

  // The directory and the last extension are dropped, while the inner dot of memo.one.md stays.
  EXPECT_EQ((*items)[1].id, "voice-memo-memo.one");
  EXPECT_EQ((*items)[1].title, "Voice Memo");
  EXPECT_FALSE((*items)[1].processed);
  EXPECT_EQ((*items)[2].id, "time-entry-data-entry-3");
  EXPECT_EQ((*items)[2].title, "Time Entry");

  log::LogCapture get_logs;
  auto listed = registry_get_items(index_, 0, 100, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed);
  // Of the three rows that decode, the timeline leaves out the time entry.
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_TRUE(get_logs.contains("Failed to parse row: Invalid column type NULL at index: 3"));
}

// Begins with an empty table, where the sums must be zeros, then fills it, and at the end drops it
// to see how the reads fail.
TEST_F(ItemReadsTest, LookupsAndCounts) {
  auto counts = registry_counts_by_type(index_);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->photos + counts->videos + counts->voice_memos + counts->time_entries, 0);
  EXPECT_TRUE(registry_is_empty(index_));

  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at, photo_uuid, is_hidden) VALUES
    ('a.md', 'photo', 'done', 100, 'U1', NULL), ('b.md', 'photo', 'done', NULL, 'U2', 1),
    ('c.md', 'photo', 'done', 5, NULL, 0), ('d.md', 'video', 'done', 5, 'U3', 0),
    ('t#entry-0', 'time_entry', 'done', 5, NULL, NULL))");
  counts = registry_counts_by_type(index_);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->photos, 3);
  EXPECT_EQ(counts->videos, 1);
  EXPECT_EQ(counts->voice_memos, 0);
  EXPECT_EQ(counts->time_entries, 1);
  EXPECT_EQ(registry_item_count(index_), 5);
  EXPECT_FALSE(registry_is_empty(index_));
  // Just a.md qualifies: b.md is hidden, c.md has no uuid, d.md is a video and the last row is a
  // time entry.
  EXPECT_EQ(registry_visible_photo_count(index_), 1);
  EXPECT_EQ(registry_time_entry_count(index_), 1);

  EXPECT_EQ(registry_captured_at(index_, "a.md").value(), 100);
  // An undated row and a path that is not indexed give the same answer, none.
  EXPECT_EQ(registry_captured_at(index_, "b.md").value(), std::nullopt);
  EXPECT_EQ(registry_captured_at(index_, "nope.md").value(), std::nullopt);
  auto found = registry_find_by_photo_uuid(index_, "U2");
  // The first test is for a read that succeeded, the second for a row that was found.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->file_path, "b.md");
  EXPECT_EQ((*found)->captured_at, std::nullopt);
  EXPECT_EQ(registry_find_by_photo_uuid(index_, "U9").value(), std::nullopt);

  // Without the table the count fails: registry_is_empty turns that into true, while
  // registry_item_count passes on SQLite's message.
  exec("DROP TABLE registry_items");
  EXPECT_TRUE(registry_is_empty(index_));
  auto failed = registry_item_count(index_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "no such table: registry_items");
}

// Three of the five rows are listed: bad.md has a text where `transcript_only` needs a flag, and
// photo.md is no voice memo.
TEST_F(ItemReadsTest, VoiceMemoList) {
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at, audio_status, voice_source,
      transcript_only, transcription_accepted, duration_secs, title) VALUES
    ('old.md', 'voice_memo', NULL, 1710058500, 'notapplicable', 'AppRecorded', NULL, 1, 3, 'Shopping'),
    ('new.md', 'voice_memo', 'done', 1710058600.9, 'done', NULL, 0, NULL, 2.5, NULL),
    ('undated.md', 'voice_memo', 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
    ('bad.md', 'voice_memo', 'done', 1710058700, NULL, NULL, 'yes', NULL, NULL, NULL),
    ('photo.md', 'photo', 'done', 1710058800, NULL, NULL, NULL, NULL, NULL, NULL))");
  auto list = registry_list_voice_memos(index_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].file_path, "new.md");
  // The fraction of 1710058600.9 is cut off, not rounded up to 08:16:41.
  EXPECT_EQ((*list)[0].captured_at, "2024-03-10T08:16:40+00:00");
  EXPECT_EQ((*list)[0].transcript_only, false);
  EXPECT_EQ((*list)[0].duration_secs, 2.5);
  const auto& old = (*list)[1];
  // The row's status is NULL, which this list reads as pending, whereas registry_find_by_hash
  // skips such a row.
  EXPECT_EQ(old.status, "pending");
  EXPECT_EQ(old.captured_at, "2024-03-10T08:15:00+00:00");
  EXPECT_EQ(old.audio_status, "notapplicable");
  EXPECT_EQ(old.voice_source, "AppRecorded");
  EXPECT_EQ(old.transcription_accepted, true);
  EXPECT_EQ(old.duration_secs, 3.0);  // an INTEGER is read as a number
  EXPECT_EQ(old.title, "Shopping");
  EXPECT_EQ((*list)[2].file_path, "undated.md");
  EXPECT_EQ((*list)[2].captured_at, std::nullopt);
}

// The listing written as it is read says what the whole list's value form says, byte for byte,
// and reads one snapshot: rows written after it opened are not in it.
TEST_F(ItemReadsTest, TheStreamedListingWritesTheListsValueForm) {
  // The transcription of old.md holds quotes, a backslash, a newline, a tab and a control
  // character, so the two writers must agree on escaping. Other rows cover NULL, an empty text and
  // a row that is skipped.
  exec(R"(INSERT INTO registry_items (file_path, item_type, status, captured_at, audio_status, voice_source,
      transcript_only, transcription_accepted, duration_secs, title, transcription, transcription_error,
      source_file) VALUES
    ('old.md', 'voice_memo', NULL, 1710058500, 'notapplicable', 'AppRecorded', NULL, 1, 3, 'Shopping',
     'milk "and" eggs\ back' || char(10) || 'tab' || char(9) || char(1), NULL, '/m/old.wav'),
    ('new.md', 'voice_memo', 'done', 1710058600.9, 'done', NULL, 0, NULL, 2.5, NULL, NULL, 'failed', NULL),
    ('undated.md', 'voice_memo', 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL, '', NULL, NULL),
    ('bad.md', 'voice_memo', 'done', 1710058700, NULL, NULL, 'yes', NULL, NULL, NULL, NULL, NULL, NULL),
    ('photo.md', 'photo', 'done', 1710058800, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL))");
  auto whole = registry_list_voice_memos(index_);
  ASSERT_TRUE(whole);
  // Taken before the writes below, so it describes the rows as they were when the listing opened.
  const std::string expected = codec::dump_json(codec::to_json_value(*whole));

  auto listing = VoiceMemoListing::open(index_);
  ASSERT_TRUE(listing) << listing.error().to_string();
  exec("INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('later.md', 'voice_memo', 1)");
  // The snapshot must also keep a row that is deleted after opening.
  exec("DELETE FROM registry_items WHERE file_path = 'old.md'");
  std::string text;
  codec::JsonTextSink sink(text, codec::JsonStyle::compact);
  sink.begin_array();
  while (listing->write_next(sink)) {
  }
  sink.end_array();
  // Asking again after the end must give false and write nothing, as the text is compared
  // afterwards.
  EXPECT_FALSE(listing->write_next(sink));
  EXPECT_EQ(text, expected);
}

TEST(LocalDayTest, ConversionsAtTheEdges) {
  timefmt::ScopedTz zone("America/New_York");
  EXPECT_EQ(local_midnight_seconds("2024-03-10"), 1710046800);
  // One calendar day later is 82800 seconds here, so adding 86400 would miss midnight by an hour.
  EXPECT_EQ(local_midnight_seconds("2024-03-10", 1), 1710129600);
  EXPECT_EQ(local_midnight_seconds("2024-02-30"), std::nullopt);
  EXPECT_EQ(local_midnight_seconds("2024-03-10x"), std::nullopt);
  EXPECT_EQ(local_date_text(1710046799), "2024-03-09");
  EXPECT_EQ(utc_rfc3339(0), "1970-01-01T00:00:00+00:00");
  // One second before the epoch belongs to the previous day, so the day number must round down.
  EXPECT_EQ(utc_rfc3339(-1), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(utc_rfc3339(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(saturating_int64(std::nan("")), 0);
  // Truncation goes toward zero; rounding down would give -3.
  EXPECT_EQ(saturating_int64(-2.7), -2);
  EXPECT_EQ(saturating_int64(1e300), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace tavrin::services
