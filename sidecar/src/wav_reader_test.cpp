/*
 * Builds small WAV files byte by byte and checks what read_wav makes of them: the decoded samples,
 * the resampled length or the exact error text. The builder puts a padded, unrelated chunk in
 * front of the format, so every file it makes also tests the chunk walk. Expected values are
 * fractions that a float holds exactly, apart from the constant in the resampling test.
 */
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavrin::wirrel {
namespace {

void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A WAV file with one "fmt " chunk (extensible when asked) and one data chunk.
std::string wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& samples, bool extensible = false, std::uint32_t data_size = 0) {
  // Built apart from the file because its length has to be written in front of it.
  std::string fmt;
  put16(fmt, extensible ? 0xFFFE : tag);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, static_cast<std::uint16_t>(channels * bits / 8));
  put16(fmt, bits);
  if (extensible) {
    // Counts the bytes that follow in the extension: 2 + 4 + 2 + 14 = 22. That brings the chunk to
    // 40 bytes, the least the reader accepts, with the plain tag at offset 24.
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, 0);
    put16(fmt, tag);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  // The overall RIFF size may stay 0 because the reader does not look at it.
  put32(out, 0);
  out += "WAVE";
  out += "LIST";  // an unrelated odd-sized chunk, padded
  put32(out, 3);
  out += std::string("abc\0", 4);
  out += "fmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt;
  out += "data";
  // A non-zero `data_size` is written in place of the true length, to declare more data than the
  // file holds.
  put32(out, data_size ? data_size : static_cast<std::uint32_t>(samples.size()));
  out += samples;
  return out;
}

std::string s16(std::initializer_list<std::int16_t> values) {
  std::string s;
  for (auto v : values) put16(s, static_cast<std::uint16_t>(v));
  return s;
}

TEST(WavReaderTest, DecodesEncodingsToMonoFloats) {
  std::string f32;
  // Appends the float's bytes in host order, which the reader copies back the same way.
  for (float v : {0.25f, -0.5f}) f32.append(reinterpret_cast<const char*>(&v), 4);
  struct Case {
    const char* what;
    std::string file;
    std::vector<float> expected;
  };
  // In the stereo case the frames (16384, 0) and (-16384, -16384) average to 0.25 and -0.5. In the
  // 24-bit case the bytes 00 00 40 are 4194304, or half of full scale. The declared size
  // 0xFFFFFFFF must be cut to the 4 bytes present.
  const Case cases[] = {
      {"16-bit mono", wav(1, 1, 16000, 16, s16({16384, -32768, 0})), {0.5f, -1.0f, 0.0f}},
      {"16-bit stereo averaged", wav(1, 2, 16000, 16, s16({16384, 0, -16384, -16384})), {0.25f, -0.5f}},
      {"8-bit unsigned", wav(1, 1, 16000, 8, std::string("\x80\xC0\x00", 3)), {0.0f, 0.5f, -1.0f}},
      {"24-bit", wav(1, 1, 16000, 24, std::string("\x00\x00\x40\x00\x00\xC0", 6)), {0.5f, -0.5f}},
      {"32-bit float", wav(3, 1, 16000, 32, f32), {0.25f, -0.5f}},
      {"extensible 16-bit", wav(1, 1, 16000, 16, s16({8192}), true), {0.25f}},
      {"data size past the end", wav(1, 1, 16000, 16, s16({16384, 16384}), false, 0xFFFFFFFF), {0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(looks_like_wav(c.file)) << c.what;
    auto samples = read_wav(c.file);
    ASSERT_TRUE(samples) << c.what << ": " << samples.error().to_string();
    ASSERT_EQ(samples->size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_FLOAT_EQ((*samples)[i], c.expected[i]) << c.what;
  }
}

TEST(WavReaderTest, OtherRatesAreResampledTo16k) {
  std::string second;
  // One second of a constant level: blending equal neighbours changes nothing, so the last output
  // must still be 1000 / 32768.
  for (int i = 0; i < 44100; ++i) put16(second, 1000);
  auto samples = read_wav(wav(1, 1, 44100, 16, second));
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 16000u);
  EXPECT_FLOAT_EQ(samples->back(), 1000 / 32768.0f);

  std::vector<float> ramp = {0, 1, 2, 3};
  // The step is 0.5, so odd outputs fall halfway between inputs; the final 3 repeats because
  // nothing follows the last input.
  EXPECT_EQ(resample_linear(ramp, 8000, 16000), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3}));
}

TEST(WavReaderTest, RefusesWhatItCannotRead) {
  std::string no_data = wav(1, 1, 16000, 16, "");
  // With no samples the file ends in the 8-byte data header, so this cut leaves a valid format and
  // no data chunk.
  no_data.resize(no_data.size() - 8);  // drop the data chunk header
  // The length is given because the text contains zeros: 12 bytes of RIFF header and 8 of an empty
  // data chunk.
  const std::string data_first("RIFF\0\0\0\0WAVEdata\0\0\0\0", 20);
  struct Case {
    const char* what;
    std::string file;
    std::string error;
  };
  // The reader checks the encoding before the channel count, so the "no channels" case uses plain
  // 16-bit PCM to get that far.
  const Case cases[] = {
      {"text", "hello, this is not audio", "not a WAV file"},
      {"no data chunk", no_data, "WAV file has no data chunk"},
      {"data before format", data_first, "WAV data chunk comes before its format chunk"},
      {"ADPCM", wav(2, 1, 16000, 4, "xx"), "unsupported WAV encoding (format 2, 4 bits)"},
      {"no channels", wav(1, 0, 16000, 16, "xx"), "WAV file declares no channels"},
  };
  for (const auto& c : cases) {
    auto samples = read_wav(c.file);
    ASSERT_FALSE(samples) << c.what;
    EXPECT_EQ(samples.error().to_string(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::wirrel
