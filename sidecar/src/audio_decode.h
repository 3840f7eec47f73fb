// Turning uploaded audio bytes into whisper's 16 kHz mono samples: WAV is read directly, every
// other format (and WAV encodings the reader lacks) through ffmpeg, started with an argv.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::wirrel {

struct DecodeFailure {
  // True when the audio itself cannot be read (the client should not retry the same bytes);
  // false when the decoder could not be run at all.
  bool invalid_audio = true;
  std::string message;
};

struct DecodeResult {
  std::vector<float> samples;
  std::optional<DecodeFailure> failure;
};

// The ffmpeg to run: WIRREL_FFMPEG_PATH when set and not empty, else "ffmpeg" from PATH.
std::string ffmpeg_program();

// Decodes `bytes`. Audio without a single sample counts as invalid.
DecodeResult decode_audio(std::string_view bytes, const std::string& ffmpeg);

}  // namespace tavrin::wirrel
