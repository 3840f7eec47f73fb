#include "audio_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/scratch_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::wirrel {
namespace {

// A 16 kHz mono 16-bit WAV of `n` samples of value 8192.
std::string wav(std::uint32_t n) {
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string out = "RIFF" + u32(36 + 2 * n) + "WAVEfmt " + u32(16);
  out += std::string("\x01\x00\x01\x00", 4) + u32(16000) + u32(32000) + std::string("\x02\x00\x10\x00", 4);
  out += "data" + u32(2 * n);
  for (std::uint32_t i = 0; i < n; ++i) out += std::string("\x00\x20", 2);
  return out;
}

// Whether the failure blames the audio matters to the service: audio blamed on an old file is
// given up on for good, so a decoder that cannot run must never be reported that way.
TEST(AudioDecodeTest, BlamesTheAudioOnlyWhenTheAudioIsAtFault) {
  const std::string missing_ffmpeg = "/nonexistent/ffmpeg";
  struct Case {
    const char* what;
    std::string bytes;
    std::string ffmpeg;
    bool fails;
    bool invalid_audio;
  };
  const Case cases[] = {
      {"WAV needs no ffmpeg", wav(3), missing_ffmpeg, false, false},
      {"empty upload", "", missing_ffmpeg, true, true},
      {"WAV without samples", wav(0), missing_ffmpeg, true, true},
      {"other format, no ffmpeg to run", "ID3 and then some", missing_ffmpeg, true, false},
      {"text through ffmpeg", "This is a note, not a recording.\n", "ffmpeg", true, true},
  };
  for (const auto& c : cases) {
    auto result = decode_audio(c.bytes, c.ffmpeg);
    ASSERT_EQ(!result, c.fails) << c.what;
    if (c.fails) {
      EXPECT_EQ(result.error().is(ErrorKind::invalid_input), c.invalid_audio)
          << c.what << ": " << result.error().to_string();
      if (!c.invalid_audio) {
        EXPECT_TRUE(result.error().is(ErrorKind::unavailable)) << c.what;
      }
    } else {
      EXPECT_EQ(*result, (std::vector<float>{0.25f, 0.25f, 0.25f})) << c.what;
    }
  }
}

// Bytes that name other files (a playlist, a concat list) are not read as media: what they name
// may be a recording the sender could not read.
TEST(AudioDecodeTest, AListOfOtherFilesIsNotDecoded) {
  auto dir = platform::ScratchDir::create("wirrel_decode_test");
  ASSERT_TRUE(dir);
  const auto closed = dir->path() / "closed.wav";
  {
    std::ofstream out(closed, std::ios::binary);
    out << wav(16000);
  }
  for (const std::string& list :
       {"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + closed.string() + "\n#EXT-X-ENDLIST\n",
        "ffconcat version 1.0\nfile '" + closed.string() + "'\n"}) {
    auto result = decode_audio(list, "ffmpeg");
    ASSERT_FALSE(result) << list << " gave " << result->size() << " samples";
    EXPECT_TRUE(result.error().is(ErrorKind::invalid_input)) << result.error().to_string();
  }
}

TEST(AudioDecodeTest, FfmpegMessagesDoNotNameTheScratchFile) {
  auto result = decode_audio("not audio at all", "ffmpeg");
  ASSERT_FALSE(result);
  const std::string message = result.error().to_string();
  EXPECT_TRUE(message.starts_with("the audio could not be decoded: ")) << message;
  EXPECT_THAT(message, Not(HasSubstr("/proc/"))) << message;
}

}  // namespace
}  // namespace tavrin::wirrel
