#include "services/timeline_export/timeline_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

TimelineItem bare_item() {
  TimelineItem item;
  item.id = "voice-memo-a";
  item.type = "voice_memo";
  item.date = "2024-05-03";
  item.timestamp = 1714737600000;
  item.title = "a";
  item.status = "done";
  return item;
}

// Keys of one object in written order (nlohmann's ordered_json keeps it).
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(TimelineExport, EmptyTimelineKeepsEveryStatAndNoFinalLineEnd) {
  const auto text = render_timeline_export({});
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("{\n  \"items\": [],\n  \"stats\": {\n    \"photos_total\": 0,\n"));
  EXPECT_TRUE(text->ends_with("\"skipped_count\": 0\n  },\n  \"total_count\": 0\n}"));
  const auto doc = nlohmann::ordered_json::parse(*text);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"items", "stats", "total_count"}));
  EXPECT_EQ(doc["stats"].size(), 25u);
  EXPECT_EQ(doc["stats"]["year_bands"], nlohmann::json::array());
}

TEST(TimelineExport, ItemWithoutOptionalValuesHasNullsAndTheIdentityBooleansOnly) {
  const auto text = render_timeline_export({.items = {bare_item()}, .stats = {}, .total_count = 1});
  ASSERT_TRUE(text.has_value());
  const auto item = nlohmann::ordered_json::parse(*text)["items"][0];
  EXPECT_EQ(keys_of(item),
            (std::vector<std::string>{
                "id", "type", "date", "timestamp", "title", "description", "transcription", "file_path",
                "processed", "status", "photo_uuid", "caption", "caption_error", "transcription_error",
                "media_type", "visual_status", "audio_status", "is_from_current_identity", "is_accessible"}));
  EXPECT_TRUE(item["description"].is_null());
  EXPECT_TRUE(item["audio_status"].is_null());
}

TEST(TimelineExport, ElapsedSecondsKeepAFractionAndNonFiniteIsNull) {
  struct Case {
    double value;
    std::string written;
  };
  for (const auto& [value, written] : std::vector<Case>{{12.0, "12.0"},
                                                        {1.25, "1.25"},
                                                        {std::numeric_limits<double>::quiet_NaN(), "null"},
                                                        {std::numeric_limits<double>::infinity(), "null"}}) {
    auto item = bare_item();
    item.transcription_elapsed_secs = value;
    const auto text = render_timeline_export({.items = {item}, .stats = {}, .total_count = 1});
    ASSERT_TRUE(text.has_value());
    // The last key of the item: no comma follows.
    EXPECT_THAT(*text, HasSubstr("\"transcription_elapsed_secs\": " + written + "\n    }")) << written;
  }
}

TEST(TimelineExport, PresentOptionalKeysSitInTheirPlaces) {
  auto item = bare_item();
  item.review_status = "reviewed";
  item.people = std::vector<std::string>{"Ann"};
  item.is_favorite = true;
  const auto text = render_timeline_export({.items = {item}, .stats = {}, .total_count = 1});
  ASSERT_TRUE(text.has_value());
  const auto keys = keys_of(nlohmann::ordered_json::parse(*text)["items"][0]);
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 17, keys.end()),
            (std::vector<std::string>{"review_status", "is_favorite", "is_from_current_identity",
                                      "is_accessible", "people"}));
  EXPECT_THAT(*text, HasSubstr("      \"people\": [\n        \"Ann\"\n      ]\n"));
}

}  // namespace
}  // namespace tavrin::services
