/*
 * Pins the caption status payload as exact text, where keys appear sorted because nlohmann::json
 * orders its objects by name.
 */
#include "daemon/events/caption_status_update.h"

#include <gtest/gtest.h>

namespace tavrin::daemon {
namespace {

TEST(CaptionStatusUpdate, EveryKeyIsAlwaysPresent) {
  CaptionStatusUpdate bare{"Media/a.md", "processing", std::nullopt, std::nullopt, "photo"};
  EXPECT_EQ(
      serialize_caption_status_update(bare).dump(),
      R"({"audio_status":null,"file_path":"Media/a.md","media_type":"photo","status":"processing","visual_status":null})");

  // An empty string must stay "" and not turn into null, which stands for an absent status.
  CaptionStatusUpdate empty_texts{"", "", "", "done", ""};
  EXPECT_EQ(serialize_caption_status_update(empty_texts).dump(),
            R"({"audio_status":"","file_path":"","media_type":"","status":"","visual_status":"done"})");
}

}  // namespace
}  // namespace tavrin::daemon
