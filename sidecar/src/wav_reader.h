// Reading RIFF/WAVE audio held in memory into the 16 kHz mono float samples whisper takes.
// Integer PCM of 8, 16, 24 and 32 bits and IEEE floats of 32 and 64 bits are read, plain or in
// the extensible format; channels are averaged and other rates resampled linearly.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::wirrel {

inline constexpr int kWhisperSampleRate = 16000;

// True when the bytes start like a WAV file ("RIFF" size "WAVE").
bool looks_like_wav(std::string_view bytes);

// The samples of a WAV file. Fails with a text naming the fault for a file that is not WAV,
// lacks its "fmt " or "data" chunk, or uses an encoding this reader does not handle. A data
// chunk whose size runs past the end (as streaming writers leave it) is read up to the end.
Result<std::vector<float>> read_wav(std::string_view bytes);

// Linear resampling of mono samples from `from_rate` to `to_rate`.
std::vector<float> resample_linear(std::span<const float> in, int from_rate, int to_rate);

}  // namespace tavrin::wirrel
