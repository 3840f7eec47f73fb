/*
 * Compares the serialized payload as dumped text, which pins down the key set, the nulls and the
 * digits of the numbers.
 */
#include "workers/whisper_processor/asset_status_update.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::workers {
namespace {

TEST(AssetStatusUpdatePayload, ProgressKeysOnlyWhenGiven) {
  AssetStatusUpdate plain{"/v/a.md", "processing", std::nullopt, std::nullopt, "voice_memo", std::nullopt};
  // nlohmann::json sorts object keys by default, so the expected text is alphabetical and not in
  // the order of insertion.
  EXPECT_EQ(serialize_asset_status_update(plain).dump(),
            R"({"audio_status":null,"detail":null,"file_path":"/v/a.md","item_type":"voice_memo",)"
            R"("status":"processing","visual_status":null})");

  AssetStatusUpdate moving = plain;
  moving.audio_status = "processing";
  moving.detail = "transcribing";
  moving.progress_percent = 12.5f;
  moving.transcribed_secs = 3.25;
  moving.partial_text = "Hel";
  const auto payload = serialize_asset_status_update(moving);
  // Six fixed keys plus the three optional ones; visual_status counts although it is null.
  EXPECT_EQ(payload.size(), 9u);
  EXPECT_EQ(payload["progress_percent"].dump(), "12.5");
  EXPECT_EQ(payload["transcribed_secs"], 3.25);
  EXPECT_EQ(payload["partial_text"], "Hel");

  // A 32-bit percent goes out in its shortest form, not widened digits.
  moving.progress_percent = 0.1f;
  // Widened directly to double, 0.1f would print as 0.10000000149011612.
  EXPECT_EQ(serialize_asset_status_update(moving)["progress_percent"].dump(), "0.1");
}

}  // namespace
}  // namespace tavrin::workers
