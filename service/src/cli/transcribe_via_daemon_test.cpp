/*
 * Checks the text helpers, the AssetProgress decoding and ProgressFollower on hand-built input,
 * with no daemon or socket involved. The follower tests feed strings as pieces of a stream, then
 * compare the returned outcome and, in several cases, the exact text written to a temporary file.
 * Carriage returns and padding count in those comparisons, so a change to the progress display
 * shows up here.
 */
#include "cli/transcribe_via_daemon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"

#include <cstdio>
#include <vector>

namespace tavrin::cli {
namespace {

using nlohmann::json;

// What the follower wrote to its error stream.
class Captured {
 public:
  // tmpfile opens the file for both writing and reading, and the system removes it once it is
  // closed.
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string text() const {
    // C requires a flush or a repositioning between writing and reading on one stream. Starting
    // from the top makes each call return everything written so far, not just what is new.
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[256];
    // Reading runs to the end of the file, which leaves the position there, so a follower can go
    // on writing after a call to text().
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

// The name appears twice, as on the stream, but the follower reads only the one inside the JSON.
// The closing empty line matters: without it feed() would hold the block back.
std::string event_block(const std::string& name, const json& payload) {
  return "event: " + name + "\ndata: " + json{{"event", name}, {"payload", payload}}.dump() + "\n\n";
}

json progress(const std::string& file, std::optional<double> percent, std::optional<std::string> detail = {},
              std::string audio = "processing") {
  json p = {{"file_path", file}, {"status", "processing"}, {"audio_status", audio}};
  // A missing percentage leaves its key out, while a missing detail is written as null, so both
  // forms of absence get read.
  if (percent) p["progress_percent"] = *percent;
  p["detail"] = detail ? json(*detail) : json(nullptr);
  return p;
}

TEST(TranscribeViaDaemon, FindBytes) {
  EXPECT_EQ(find_bytes("abc\n\ndef", "\n\n"), 3u);
  EXPECT_EQ(find_bytes("abc", "abcd"), std::nullopt);
  EXPECT_EQ(find_bytes("abc", "x"), std::nullopt);
  // An empty needle matches at 0 even where there is nothing to search.
  EXPECT_EQ(find_bytes("", ""), 0u);
}

TEST(TranscribeViaDaemon, PercentTextIsShortestAndRightAligned) {
  EXPECT_EQ(progress_percent_text(0), "  0");
  EXPECT_EQ(progress_percent_text(5), "  5");
  // Four characters are wider than the padding and must come through uncut.
  EXPECT_EQ(progress_percent_text(12.5f), "12.5");
  EXPECT_EQ(progress_percent_text(2.1f), "2.1");
  EXPECT_EQ(progress_percent_text(100), "100");
}

TEST(TranscribeViaDaemon, RedrawsOnlyWhenThePercentMovesByOne) {
  Captured err;
  ProgressFollower follower("/v/a.md", err.get());
  // 0.4 is less than one from 0, and 1.9 is only 0.9 from 1.0, so neither prints. 2.1 does, being
  // 1.1 past the last printed value.
  for (double p : {0.0, 0.4, 1.0, 1.9, 2.1})
    EXPECT_FALSE(follower.feed(event_block("asset-status-updated", progress("/v/a.md", p))));
  EXPECT_EQ(err.text(), "\r  transcribing…   0%\r  transcribing…   1%\r  transcribing… 2.1%");
}

TEST(TranscribeViaDaemon, IgnoresWhatIsNotThisAssetsProgress) {
  Captured err;
  ProgressFollower follower("/v/a.md", err.get());
  // None of these blocks may print or end the wait: another asset that is done, another event,
  // text that is not JSON, a comment, a payload without a path, and one whose audio_status is a
  // number.
  const std::string noise =
      event_block("asset-status-updated", progress("/v/other.md", 50, {}, "done")) +
      event_block("timeline-updated", json::object()) + "data: not json\n\n" + ": keep-alive\n\n" +
      event_block("asset-status-updated", json{{"status", "done"}}) +
      event_block("asset-status-updated", json{{"file_path", "/v/a.md"}, {"audio_status", 3}});
  EXPECT_FALSE(follower.feed(noise));
  EXPECT_EQ(err.text(), "");
}

TEST(TranscribeViaDaemon, DetailsPrintAndTheAudioStatusEndsTheStream) {
  Captured err;
  ProgressFollower follower("/v/a.md", err.get());
  const std::string stream =
      event_block("asset-status-updated", progress("/v/a.md", {}, "picked_up")) +
      event_block("asset-status-updated", progress("/v/a.md", {}, "transcription_started"));
  // Split mid-block: the follower waits for the separator.
  EXPECT_FALSE(follower.feed(stream.substr(0, 30)));
  EXPECT_FALSE(follower.feed(stream.substr(30)));
  EXPECT_EQ(err.text(), "  picked up\n  transcription started\n");
  // Lines ended with CR LF and data split over two lines read the same.
  const json done = progress("/v/a.md", 100, std::string("completed"), "done");
  const std::string text = done.dump();
  // The break between the data lines falls after a comma, where joining them leaves the JSON
  // unchanged. Each carriage return has to be stripped, and the block still closes on two newlines
  // in a row.
  const std::string crlf =
      "event: asset-status-updated\r\ndata: {\"event\":\"asset-status-updated\",\r\ndata: \"payload\":" +
      text + "}\r\n\n";
  EXPECT_EQ(follower.feed(crlf), ProgressOutcome::done);

  ProgressFollower failing("/v/b.md", err.get());
  // The detail says "completed" while the audio status says "failed"; the audio status decides.
  EXPECT_EQ(failing.feed(event_block("asset-status-updated", progress("/v/b.md", {}, "completed", "failed"))),
            ProgressOutcome::failed);
}

TEST(TranscribeViaDaemon, AssetProgressReadsItsSevenKeys) {
  // Nine keys are given, and the two that AssetProgress does not describe are skipped. The whole
  // number 42 is accepted for a float field.
  const json full = {{"file_path", "/v/a.md"},       {"status", "processing"},
                     {"audio_status", "processing"}, {"visual_status", "not_applicable"},
                     {"item_type", "voice"},         {"detail", "transcribing"},
                     {"progress_percent", 42},       {"transcribed_secs", 12.5},
                     {"partial_text", "Hel"}};
  auto read = codec::from_json_value<AssetProgress>(full);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read,
            (AssetProgress{"/v/a.md", "processing", "processing", "transcribing", 42.0f, 12.5, "Hel"}));
  // A null for an optional field reads the same as a missing key.
  EXPECT_EQ(
      *codec::from_json_value<AssetProgress>(json{{"file_path", "/v/a.md"}, {"transcribed_secs", nullptr}}),
      AssetProgress{"/v/a.md"});
  // A record may also be given as an array in field order; fields past its end keep their
  // defaults.
  auto positional = codec::from_json_value<AssetProgress>(json::array({"/v/a.md"}));
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_EQ(*positional, AssetProgress{"/v/a.md"});
  // The percentage's range is not checked when it is read, so a negative one passes through.
  EXPECT_EQ(codec::from_json_value<AssetProgress>(json{{"file_path", "/v/a.md"}, {"progress_percent", -3.5}})
                ->progress_percent,
            -3.5f);

  // Only file_path is required. An optional field may be absent or null, but a value of the wrong
  // type refuses the whole record.
  const std::pair<json, std::string> refused[] = {
      {json{{"status", "done"}}, "missing field `file_path`"},
      {json{{"file_path", nullptr}}, "invalid type: null, expected a string"},
      {json{{"file_path", "/v/a.md"}, {"progress_percent", "42"}},
       "invalid type: string \"42\", expected f32"},
      {json{{"file_path", "/v/a.md"}, {"transcribed_secs", true}},
       "invalid type: boolean `true`, expected f64"},
      {json::array(), "invalid length 0, expected struct AssetProgress with 7 elements"},
      {json("x"), "invalid type: string \"x\", expected struct AssetProgress"},
  };
  for (const auto& [value, message] : refused) {
    auto r = codec::from_json_value<AssetProgress>(value);
    ASSERT_FALSE(r) << value.dump();
    EXPECT_EQ(r.error().outermost(), message) << value.dump();
  }
  // The first seven elements have fitting types, so it is the eighth that causes the refusal.
  EXPECT_FALSE(codec::from_json_value<AssetProgress>(json::array({"a", "b", "c", "d", 1, 2, "g", "h"})));
}

TEST(TranscribeViaDaemon, AModelThatCannotBeHadEndsTheWaitWithItsReason) {
  Captured err;
  ProgressFollower follower("/v/a.md", err.get());
  // Another kind of download, and a whisper download still under way, change nothing.
  EXPECT_FALSE(follower.feed(
      event_block("model-download-progress", json{{"kind", "vlm"}, {"model", "m"}, {"status", "failed"}}) +
      event_block("model-download-progress",
                  json{{"kind", "whisper"}, {"model", "base"}, {"percentage", 4.0}})));
  // The event names no asset, yet it ends the wait for this one.
  EXPECT_EQ(follower.feed(event_block("model-download-progress",
                                      json{{"error", "Failed to download model base: refused"},
                                           {"kind", "whisper"},
                                           {"model", "base"},
                                           {"status", "failed"}})),
            ProgressOutcome::unavailable);
  EXPECT_EQ(follower.reason(), "Failed to download model base: refused");

  // Told for the note itself when fetching failed before the stream was open.
  ProgressFollower later("/v/b.md", err.get());
  // The audio status is still "pending", so only the detail can end the wait.
  json unavailable = progress("/v/b.md", {}, std::string("model_unavailable"), "pending");
  unavailable["error"] = "no route";
  // The same payload under another path must not end this follower's wait.
  json elsewhere = unavailable;
  elsewhere["file_path"] = "/v/c.md";
  EXPECT_FALSE(later.feed(event_block("asset-status-updated", elsewhere)));
  EXPECT_EQ(later.feed(event_block("asset-status-updated", unavailable)), ProgressOutcome::unavailable);
  EXPECT_EQ(later.reason(), "no route");
}

}  // namespace
}  // namespace tavrin::cli
