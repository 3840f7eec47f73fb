/*
 * Feeds a partial-transcription target growing progress reports and checks its two outlets: the
 * transcription key in the note on disk and the events passed to the callback. The fixture owns
 * the note path and the event list, and the callback captures the fixture, so a target may not
 * outlive its test. The cases pin down which segment counts write the note, which fields an event
 * carries and what happens when the note is absent.
 */
#include "workers/whisper_processor/partial_transcription.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/frontmatter.h"

namespace tavrin::workers {
namespace {

namespace speech = integrations::transcription;

class PartialTranscriptionTest : public ::testing::Test {
 protected:
  PartialTranscriptionTarget target(bool is_video = false) {
    return partial_transcription_target(note_, is_video,
                                        [this](std::string_view name, const nlohmann::json& payload) {
                                          EXPECT_EQ(name, "asset-status-updated");
                                          events_.push_back(payload);
                                        });
  }
  // Time grows by 1.5 seconds per segment, so 40 segments report 60.0. With no segments the time
  // stays unset, which the percent test relies on.
  speech::TranscriptionProgress report(std::uint64_t segments, std::string text, float fraction = 0) {
    speech::TranscriptionProgress p;
    p.completed_segments = segments;
    p.partial_text = std::move(text);
    p.progress = fraction;
    if (segments > 0) p.transcribed_secs = segments * 1.5;
    return p;
  }
  // Needs a note that exists and parses, since the parse result is dereferenced directly.
  std::optional<std::string> stored() {
    return utils::parse_asset_frontmatter(testing::read_file(note_))->transcription;
  }

  testing::TempDir dir_;
  // Built from `dir_`, so it has to be declared after it.
  std::filesystem::path note_ = dir_ / "memo.md";
  const std::string body_ = "\n# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n";
  std::vector<nlohmann::json> events_;
};

TEST_F(PartialTranscriptionTest, WritesTheNoteOnlyAtTheWritePoints) {
  testing::write_file(note_, "---\nstatus: processing\naudio_status: processing\nlock: h:1:2\n---" + body_);
  auto t = target();
  struct Step {
    std::uint64_t segments;
    std::string text;
    std::string stored;  // the note's transcription afterwards
  };
  // Segments 0, 1, 20 and 40 change the stored text; between them it lags, so at 39 the note still
  // holds the text of segment 20.
  const Step steps[] = {{0, "", ""},           {1, "a", "a"},         {2, "a b", "a"},
                        {19, "a..s", "a"},     {20, "a..t", "a..t"},  {21, "a..u", "a..t"},
                        {39, "a..39", "a..t"}, {40, "a..40", "a..40"}};
  for (const Step& s : steps) {
    update_partial_transcription(t, report(s.segments, s.text));
    EXPECT_EQ(stored(), s.stored) << s.segments;
  }
  // One event per report, whether or not that report wrote the note.
  ASSERT_EQ(events_.size(), std::size(steps));
  const auto& last = events_.back();
  EXPECT_EQ(last["detail"], "segment_40");
  EXPECT_EQ(last["partial_text"], "a..40");
  EXPECT_EQ(last["status"], "processing");
  EXPECT_EQ(last["audio_status"], "processing");
  EXPECT_TRUE(last["visual_status"].is_null());
  EXPECT_EQ(last["item_type"], "voice_memo");
  EXPECT_EQ(last["transcribed_secs"], 60.0);
  // The body and the lock written before the run stay.
  const std::string text = testing::read_file(note_);
  EXPECT_TRUE(text.ends_with("---" + body_)) << text;
  EXPECT_EQ(utils::parse_asset_frontmatter(text)->lock, "h:1:2");
}

TEST_F(PartialTranscriptionTest, ProgressPercentOnlyForAPositiveFraction) {
  testing::write_file(note_, "---\nstatus: processing\n---" + body_);
  auto t = target(true);
  update_partial_transcription(t, report(0, "", 0));
  // 0.25 has an exact float form, so the comparison with 25.0 below can be exact.
  update_partial_transcription(t, report(0, "", 0.25f));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_FALSE(events_[0].contains("progress_percent"));
  EXPECT_FALSE(events_[0].contains("transcribed_secs"));
  EXPECT_EQ(events_[1]["progress_percent"], 25.0);
  EXPECT_EQ(events_[1]["item_type"], "video");
}

TEST_F(PartialTranscriptionTest, AMissingNoteSilencesOnlyTheWritePoints) {
  auto t = target();  // no note on disk
  for (std::uint64_t n : {0, 1, 2, 19, 20, 21}) update_partial_transcription(t, report(n, "x"));
  std::vector<std::string> details;
  for (const auto& e : events_) details.push_back(e["detail"]);
  // Counts 0, 1 and 20 are write points: the write fails without a note and their event is
  // dropped. The counts between them touch no file and still publish.
  EXPECT_EQ(details, (std::vector<std::string>{"segment_2", "segment_19", "segment_21"}));
  EXPECT_FALSE(std::filesystem::exists(note_));
}

}  // namespace
}  // namespace tavrin::workers
