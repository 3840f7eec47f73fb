#include "audio_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/media_demuxer.h"
#include "scratch_file.h"
#include "wav_reader.h"

namespace tavrin::wirrel {
namespace {

// The first lines of ffmpeg's complaint, enough to say why without flooding the error body.
std::string first_lines(std::string_view text, std::size_t max_bytes = 1024) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.size() > max_bytes) text = text.substr(0, max_bytes);
  return std::string(text);
}

// The decoder could not be run: whatever the cause's own kind, the audio is not to blame.
std::unexpected<Error> decoder_unavailable(Error cause) {
  return fail(std::move(cause).set_kind(ErrorKind::unavailable));
}

Result<std::vector<float>> decode_with_ffmpeg(std::string_view bytes, const std::string& ffmpeg,
                                              const std::string& wav_error) {
  // The bytes come from files others write: ffmpeg reads them as one file of a format of one
  // file, never as a playlist or list that names others.
  auto demuxer = platform::single_file_demuxer(bytes.substr(0, platform::kDemuxerHeadBytes));
  if (!demuxer) {
    std::string why = "not a format of one audio or video file";
    if (!wav_error.empty()) why = wav_error + "; " + why;
    return fail(ErrorKind::invalid_input, "the audio could not be decoded: " + why);
  }
  auto scratch = ScratchFile::create();
  if (!scratch) return decoder_unavailable(std::move(scratch.error()));
  if (auto written = scratch->write_all(bytes); !written)
    return decoder_unavailable(std::move(written.error()));

  platform::ChildSpec spec;
  spec.argv = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"};
  for (std::string& arg : platform::ffmpeg_single_file_input(*demuxer, scratch->proc_path()))
    spec.argv.push_back(std::move(arg));
  for (const char* arg : {"-vn", "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "1", "-ar"})
    spec.argv.emplace_back(arg);
  spec.argv.push_back(std::to_string(kWhisperSampleRate));
  spec.argv.emplace_back("pipe:1");
  spec.out = platform::Stream::pipe;
  spec.err = platform::Stream::pipe;
  auto run = platform::run_child(spec);
  if (!run) return decoder_unavailable(std::move(run.error()).context("Failed to run " + ffmpeg));
  if (!run->success()) {
    std::string why = first_lines(run->err);
    // ffmpeg names its input; ours is a scratch path that means nothing to the client.
    const std::string input = "file:" + scratch->proc_path();
    for (auto at = why.find(input); at != std::string::npos; at = why.find(input))
      why.replace(at, input.size(), "audio");
    if (why.empty())
      why = "ffmpeg exited with status " + std::to_string(run->exit_code.value_or(-run->signal));
    if (!wav_error.empty()) why = wav_error + "; " + why;
    return fail(ErrorKind::invalid_input, "the audio could not be decoded: " + why);
  }
  const std::string& pcm = run->out;
  std::vector<float> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, pcm.data() + 2 * i, 2);
    samples[i] = v / 32768.0f;
  }
  return samples;
}

}  // namespace

std::string ffmpeg_program() {
  const char* configured = std::getenv("WIRREL_FFMPEG_PATH");
  return configured && *configured ? configured : "ffmpeg";
}

Result<std::vector<float>> decode_audio(std::string_view bytes, const std::string& ffmpeg) {
  if (bytes.empty()) return fail(ErrorKind::invalid_input, "the audio file is empty");
  Result<std::vector<float>> result;
  std::string wav_error;
  if (looks_like_wav(bytes)) {
    result = read_wav(bytes);
    // The reader's own words go to ffmpeg's complaint, should ffmpeg fail too.
    if (!result) wav_error = result.error().to_string();
  }
  if (!looks_like_wav(bytes) || !wav_error.empty()) result = decode_with_ffmpeg(bytes, ffmpeg, wav_error);
  if (result && result->empty()) return fail(ErrorKind::invalid_input, "the audio holds no samples");
  return result;
}

}  // namespace tavrin::wirrel
