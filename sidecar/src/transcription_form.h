// The fields of a transcription request's multipart form, checked and turned into the options
// of one whisper run. Fields: "file" (required), "stream", "language" ("auto" or a whisper
// language code), "translate", "n_threads", "beam_size", "sampling_strategy" ("beam_search" or
// "greedy"), "prompt", "enhance_audio"; unknown fields are ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "multipart.h"

namespace tavrin::wirrel {

struct TranscriptionOptions {
  std::optional<std::string> language;  // none: detect it
  bool translate = false;
  int n_threads = 4;
  bool beam_search = true;
  int beam_size = 5;   // beams, or candidates of the greedy strategy
  std::string prompt;  // text the decoder is conditioned on; empty for none
};

struct TranscriptionForm {
  const FormPart* file = nullptr;  // points into the parts it was read from
  TranscriptionOptions options;
};

// Far more than whisper's prompt of at most half its text context (224 tokens) ever takes.
inline constexpr std::size_t kMaxPromptBytes = 4096;

// Threads when the request names none: whisper's usual four, fewer on a smaller machine.
int default_thread_count();

// Reads the form. Fails with a text naming the field for a missing "file" part, a number or
// boolean that does not parse or is out of range, an unknown strategy or an unknown language, and
// a prompt longer than kMaxPromptBytes.
Result<TranscriptionForm> read_transcription_form(const std::vector<FormPart>& parts);

}  // namespace tavrin::wirrel
