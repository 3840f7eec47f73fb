/*
 * Sorts request failures into the kinds the workers decide on, and writes those kinds out as log
 * and display text. wirrel_refusal gives an answer body a first kind, and
 * classify_transcribe_failure turns that into the final one with the help of the audio path. The
 * same kind means different things before and after this step: unavailable going in is a decoder
 * that did not run, coming out it is work to repeat. An error must therefore be classified just
 * once.
 */
#include "integrations/transcription/wirrel_failure.h"

#include <chrono>
#include <system_error>

#include "codec/debug_text.h"
#include "platform/host.h"

namespace tavrin::integrations::transcription {
namespace {

// Looked for as raw text without parsing the body, so `"code": "invalid_audio"` with a space does
// not match and the refusal stays other.
constexpr std::string_view kInvalidAudio = R"("code":"invalid_audio")";
constexpr std::string_view kDecoderUnavailable = R"("code":"decoder_unavailable")";
constexpr std::string_view kDecoderNotRun = "Failed to run ";
constexpr auto kSettledAge = std::chrono::seconds(3600);

std::string_view way_name(const Error& failure) {
  switch (failure.kind()) {
    case ErrorKind::cancelled:
      return "Preempted";
    case ErrorKind::timed_out:
      return "Timeout";
    case ErrorKind::invalid_input:
      return "NotApplicable";
    case ErrorKind::unavailable:
      return "Stalled";
    default:
      return "Failed";
  }
}

// Written an hour or more ago; a write time in the future or unreadable metadata does not count.
bool is_settled(const std::filesystem::path& path) {
  std::error_code ec;
  auto written = std::filesystem::last_write_time(path, ec);
  // A missing file lands here and counts as not settled, so outside the temporary folder its
  // failure is stalled.
  if (ec) return false;
  auto now = std::filesystem::file_time_type::clock::now();
  // The limit itself counts: 3600 s old is settled, 3599 s is not.
  return written <= now && now - written >= kSettledAge;
}

// Inside the temporary folder, compared by whole path components.
bool is_temporary(const std::filesystem::path& path) {
  const std::filesystem::path tmp = platform::temp_dir();
  // With the folder /x/tmp, the path /x/tmpx/a.wav fails at "tmpx" against "tmp", where a plain
  // text prefix would have matched. The file itself is not looked up, so a deleted one still
  // counts as inside.
  auto p = path.begin();
  for (auto t = tmp.begin(); t != tmp.end(); ++t, ++p) {
    if (t->empty()) continue;  // a trailing separator on the folder
    if (p == path.end() || *p != *t) return false;
  }
  return true;
}

}  // namespace

std::string transcribe_failure_display_text(const Error& failure) {
  switch (failure.kind()) {
    case ErrorKind::cancelled:
      return "Transcription aborted";
    case ErrorKind::timed_out:
      return "Transcription stalled — no progress from wirrel for 10 minutes";
    case ErrorKind::invalid_input:
      return "Not applicable: " + failure.to_string();
    case ErrorKind::unavailable:
      return "Stalled: " + failure.to_string();
    default:
      return failure.to_string();
  }
}

std::string transcribe_failure_log_text(const Error& failure) {
  std::string out(way_name(failure));
  // These two ways carry no text, so they return before the parentheses are opened.
  if (failure.is(ErrorKind::cancelled) || failure.is(ErrorKind::timed_out)) return out;
  out += '(';
  codec::append_debug_quoted(out, failure.to_string());
  out += ')';
  return out;
}

Error wirrel_refusal(std::string_view body) {
  ErrorKind kind = ErrorKind::other;
  // Tested first, so a body holding both codes is invalid_input.
  if (body.find(kInvalidAudio) != std::string_view::npos)
    kind = ErrorKind::invalid_input;
  else if (body.find(kDecoderUnavailable) != std::string_view::npos &&
           body.find(kDecoderNotRun) != std::string_view::npos)
    kind = ErrorKind::unavailable;
  return Error(kind, "Wirrel transcribe failed: " + std::string(body));
}

Error classify_transcribe_failure(const Error& error, const std::filesystem::path& audio_path) {
  std::string message = error.to_string();
  if (error.is(ErrorKind::refused)) {
    return Error(ErrorKind::unavailable, "the transcriber engine did not answer: " + message);
  }
  if (error.is(ErrorKind::invalid_input)) {
    if (is_settled(audio_path) || is_temporary(audio_path)) {
      return Error(ErrorKind::invalid_input,
                   "the audio file is empty or unfinished, so there is nothing to transcribe");
    }
    // A recording still being written gets another chance.
    return Error(ErrorKind::unavailable, "the audio file cannot be read yet: " + message);
  }
  // The engine reads WAV itself and everything else through ffmpeg, which it could not start.
  if (error.is(ErrorKind::unavailable)) return Error(std::string(kFfmpegMissingText));
  // Built from the text alone, so that an incoming cancelled or timed_out is not passed on and
  // taken for a preemption or a stall.
  return Error(std::move(message));
}

}  // namespace tavrin::integrations::transcription
