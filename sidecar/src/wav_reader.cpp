/*
 * Walks the chunks of a WAV file held in memory, remembers the format and the first data chunk,
 * then decodes each frame to one float and resamples if the rate differs from whisper's. The walk
 * stops at the data chunk, so the format has to come before it and later chunks are not looked at.
 * The sample decoder does no checks of its own: read_wav must first have accepted the encoding and
 * cut the data into whole frames.
 */
#include "wav_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tavrin::wirrel {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t u32le(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // The top byte is widened first, because 0x80 or more shifted by 24 does not fit a signed int.
  // Building from bytes also works at unaligned addresses and on hosts of either byte order.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}
std::uint16_t u16le(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

// One sample of `bits` at `p` scaled to [-1, 1].
float sample_at(const char* p, const Format& f) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // Relies on read_wav having let through only 32 or 64 bits for floats and 8, 16, 24 or 32 for
  // PCM, since the last branch of each kind takes whatever remains. memcpy is used because `p` may
  // be unaligned.
  if (f.tag == kFormatFloat) {
    if (f.bits == 32) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  switch (f.bits) {
    case 8:
      // 8-bit samples are unsigned with silence at 128: 0 gives -1 and 192 gives 0.5.
      return (static_cast<int>(b[0]) - 128) / 128.0f;
    case 16:
      return static_cast<std::int16_t>(u16le(p)) / 32768.0f;
    case 24: {
      // The three bytes fill the top of the word so that shifting back down by 8 extends the sign:
      // bytes 00 00 C0 become -4194304, which scales to -0.5.
      std::int32_t v =
          static_cast<std::int32_t>((b[0] << 8) | (b[1] << 16) | (std::uint32_t(b[2]) << 24)) >> 8;
      return v / 8388608.0f;
    }
    default:
      return static_cast<float>(static_cast<std::int32_t>(u32le(p)) / 2147483648.0);
  }
}

}  // namespace

bool looks_like_wav(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
}

Result<std::vector<float>> read_wav(std::string_view bytes) {
  if (!looks_like_wav(bytes)) return fail("not a WAV file");
  std::optional<Format> format;
  std::optional<std::string_view> data;
  std::size_t pos = 12;
  // Room for the 8-byte chunk header is checked first, so the id and size can be read and
  // `available` cannot wrap below zero.
  while (pos + 8 <= bytes.size() && !data) {
    std::string_view id = bytes.substr(pos, 4);
    std::size_t size = u32le(bytes.data() + pos + 4);
    std::size_t body = pos + 8;
    std::size_t available = bytes.size() - body;
    if (id == "fmt ") {
      if (size < 16 || size > available) return fail("WAV format chunk is too short");
      const char* p = bytes.data() + body;
      // The byte rate at offset 8 and block align at 12 are skipped; the frame size is worked out
      // from channels and bits instead.
      Format f{u16le(p), u16le(p + 2), u32le(p + 4), u16le(p + 14)};
      if (f.tag == kFormatExtensible) {
        // The sub-format GUID starts with the plain format tag.
        if (size < 40) return fail("WAV extensible format chunk is too short");
        f.tag = u16le(p + 24);
      }
      format = f;
    } else if (id == "data") {
      if (!format) return fail("WAV data chunk comes before its format chunk");
      data = bytes.substr(body, std::min(size, available));
    }
    // Chunks are padded to an even length that the size does not count: a size of 3 moves on by 8
    // + 3 + 1 bytes.
    pos = body + size + (size & 1);
  }
  if (!format) return fail("WAV file has no format chunk");
  if (!data) return fail("WAV file has no data chunk");

  const Format& f = *format;
  bool pcm_ok = f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  bool float_ok = f.tag == kFormatFloat && (f.bits == 32 || f.bits == 64);
  if (!pcm_ok && !float_ok) {
    return fail("unsupported WAV encoding (format " + std::to_string(f.tag) + ", " + std::to_string(f.bits) +
                " bits)");
  }
  if (f.channels == 0) return fail("WAV file declares no channels");
  if (f.rate == 0) return fail("WAV file declares a sample rate of 0");

  // The checks above leave whole bytes per sample and at least one channel, so the division by
  // `frame` is never by zero. A partial frame at the end is dropped: 10 bytes of 16-bit stereo
  // make 2 frames.
  const std::size_t bytes_per_sample = f.bits / 8;
  const std::size_t frame = bytes_per_sample * f.channels;
  const std::size_t frames = data->size() / frame;
  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const char* p = data->data() + i * frame;
    float sum = 0;
    for (std::size_t c = 0; c < f.channels; ++c) sum += sample_at(p + c * bytes_per_sample, f);
    mono[i] = sum / f.channels;
  }
  if (static_cast<int>(f.rate) == kWhisperSampleRate) return mono;
  return resample_linear(mono, static_cast<int>(f.rate), kWhisperSampleRate);
}

std::vector<float> resample_linear(std::span<const float> in, int from_rate, int to_rate) {
  if (in.empty() || from_rate == to_rate) return {in.begin(), in.end()};
  // Keeps the duration, rounded to the nearest sample: 44100 samples at 44100 Hz become 16000, and
  // a single one becomes none.
  const std::size_t n_out = static_cast<std::size_t>(
      std::llround(static_cast<double>(in.size()) * to_rate / static_cast<double>(from_rate)));
  std::vector<float> out(n_out);
  const double step = static_cast<double>(from_rate) / to_rate;
  for (std::size_t i = 0; i < n_out; ++i) {
    // Computed from the index rather than summed up, so rounding errors do not build up over a
    // long recording.
    double x = i * step;
    std::size_t i0 = static_cast<std::size_t>(x);
    // The last input sample has no right neighbour to blend with, so it is held. Doubling the rate
    // of 4 samples puts output 7 at position 3.5, which takes sample 3.
    if (i0 + 1 >= in.size()) {
      out[i] = in.back();
      continue;
    }
    double frac = x - static_cast<double>(i0);
    out[i] = static_cast<float>(in[i0] * (1.0 - frac) + in[i0 + 1] * frac);
  }
  return out;
}

}  // namespace tavrin::wirrel
