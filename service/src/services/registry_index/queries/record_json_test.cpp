/*
 * Fixes the exact JSON text of two list records, so that a change to a key, its place or its null
 * form fails here.
 */
#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "services/registry_index/queries/timeline_item.h"
#include "services/registry_index/queries/voice_memo_list.h"

namespace tavrin::services {
namespace {

TEST(RegistryRecordJsonTest, TranscriptionEntryLeavesOutOnlyAnAbsentTitle) {
  TranscriptionEntry e;
  e.file_path = "v/a.md";
  e.status = "pending";
  e.captured_at = "2024-03-10T08:15:00+00:00";
  // Keys follow the record's own order, not the order of assignment above. The unset fields shown
  // are null; title has no key at all.
  EXPECT_EQ(codec::to_json_text(e),
            R"({"file_path":"v/a.md","captured_at":"2024-03-10T08:15:00+00:00","transcription":null,)"
            R"("audio_status":null,"status":"pending","voice_source":null,"transcription_accepted":null,)"
            R"("transcript_only":null,"source_file":null,"duration_secs":null,"transcription_error":null})");
  e.title = "Shopping";
  EXPECT_TRUE(codec::to_json_text(e).ends_with(R"("transcription_error":null,"title":"Shopping"})"));
}

TEST(RegistryRecordJsonTest, TimelineItemOmitsAbsentOptionalTail) {
  TimelineItem item;
  item.id = "photo-U1";
  item.type = "photo";
  item.date = "2024-03-10";
  // Milliseconds since the epoch: 1710058500 seconds is 08:15 UTC on 2024-03-10.
  item.timestamp = 1710058500000;
  item.title = "Photo";
  item.file_path = "p.md";
  item.status = "done";
  item.processed = true;
  item.people = std::vector<std::string>{"Ann", ""};
  // The two flags were not set above, so true is their default. An unset caption is null, whereas
  // an unset life_domains has no key. The empty name in people is kept.
  EXPECT_EQ(
      codec::to_json_text(item),
      R"({"id":"photo-U1","type":"photo","date":"2024-03-10","timestamp":1710058500000,"title":"Photo",)"
      R"("description":null,"transcription":null,"file_path":"p.md","processed":true,"status":"done",)"
      R"("photo_uuid":null,"caption":null,"caption_error":null,"transcription_error":null,)"
      R"("media_type":null,"visual_status":null,"audio_status":null,"is_from_current_identity":true,)"
      R"("is_accessible":true,"people":["Ann",""]})");
}

}  // namespace
}  // namespace tavrin::services
