#include "platform/media_demuxer.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::platform {
namespace {

using namespace std::string_literals;

// Media of one file is named by its own bytes; text and images, which ffmpeg may read as lists
// or sequences of other files, are none.
TEST(SingleFileDemuxer, NamesOnlyFormatsThatHoldTheirMediaInOneFile) {
  const std::string ts = "\x47"s + std::string(187, '\0') + "\x47" + std::string(187, '\0') + "\x47";
  struct Case {
    std::string head;
    std::optional<std::string_view> demuxer;
  } cases[] = {
      {"\0\0\0\x20"
       "ftypisom"s,
       "mov"},
      {"\0\0\0\x18"
       "ftypheic"s,
       "mov"},
      {"\x1A\x45\xDF\xA3\x9F"s, "matroska"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "wav"},
      {"RIFF\x24\0\0\0AVI LIST"s, "avi"},
      {"ID3\x03\0"s, "mp3"},
      {"\xFF\xFB\x90\x64"s, "mp3"},
      {"\xFF\xF1\x50\x80"s, "aac"},
      {"OggS\0\x02"s, "ogg"},
      {"fLaC\0\0\0\x22"s, "flac"},
      {"#!AMR\n"s, "amr"},
      {ts, "mpegts"},
      {"#EXTM3U\n#EXTINF:10,\n/home/ana/closed/rec.wav\n", std::nullopt},
      {"ffconcat version 1.0\nfile '/home/ana/closed/rec.wav'\n", std::nullopt},
      {"[playlist]\nFile1=/home/ana/closed/rec.wav\n", std::nullopt},
      {"\x89PNG\r\n\x1A\n"s, std::nullopt},
      {"\xFF\xD8\xFF\xE0"s, std::nullopt},
      {"RIFF\x24\0\0\0WEBP"s, std::nullopt},
      {"\0\0\0\x20"
       "fty"s,
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(single_file_demuxer(c.head), c.demuxer) << c.head;
}

}  // namespace
}  // namespace tavrin::platform
