// Turning uploaded audio bytes into whisper's 16 kHz mono samples: WAV is read directly, every
// other format (and WAV encodings the reader lacks) through ffmpeg, started with an argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::wirrel {

// The ffmpeg to run: WIRREL_FFMPEG_PATH when set and not empty, else "ffmpeg" from PATH.
std::string ffmpeg_program();

// Decodes `bytes` into samples. Fails with kind invalid_input when the audio itself cannot be
// read (the client should not retry the same bytes; audio without a single sample counts so),
// and with kind unavailable, its cause inside, when the decoder could not be run at all.
Result<std::vector<float>> decode_audio(std::string_view bytes, const std::string& ffmpeg);

}  // namespace tavrin::wirrel
