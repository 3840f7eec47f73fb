// One whisper model and the runs over it. A run streams what whisper produces to a sink as it
// comes; runs and model loads take turns (whisper's context serves one run at a time).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "transcription_form.h"

struct whisper_context;

namespace tavrin::wirrel {

// Receives one run's output, on the thread that called transcribe().
class TranscriptSink {
 public:
  virtual ~TranscriptSink() = default;
  // Share of the audio done, 0 to 100; called once per decoding window and at the end.
  virtual void on_progress(int percent) = 0;
  // The language whisper detected, once, before the first segment; only when none was asked.
  virtual void on_language(std::string_view code) = 0;
  // Each segment as whisper finishes it, times in seconds from the start of the audio.
  virtual void on_segment(double start, double end, std::string_view text) = 0;
  // Polled while whisper works: true stops the run (the client went away).
  virtual bool cancelled() = 0;
};

// Routes whisper's and ggml's own log lines: errors to our log (and to a load in progress, for
// its error text), the rest nowhere. Call once before any other whisper call.
void install_whisper_log();

class Transcriber {
 public:
  Transcriber();
  ~Transcriber();
  Transcriber(const Transcriber&) = delete;
  Transcriber& operator=(const Transcriber&) = delete;

  // Loads the model at `path`, replacing the current one only on success. Waits for a running
  // transcription. Fails with "Model file not found: {path}" (not_found) or "Failed to load model {path}"
  // and whisper's reasons.
  Result<void> load(const std::string& path, bool no_gpu);
  bool has_model() const { return loaded_.load(); }

  // Refuses a prompt of more tokens than the model conditions on (half its text context), with
  // "the `prompt` is N tokens, more than the M the model takes". Fails as transcribe() does
  // without a model.
  Result<void> check_prompt(const std::string& prompt);

  // Transcribes 16 kHz mono samples and returns the whole text (the segments joined). Fails
  // with "no model is loaded", "transcription was cancelled" or whisper's failure.
  Result<std::string> transcribe(std::span<const float> samples, const TranscriptionOptions& options,
                                 TranscriptSink& sink);

 private:
  std::mutex mutex_;  // guards ctx_ and every whisper call on it
  whisper_context* ctx_ = nullptr;
  std::atomic<bool> loaded_{false};
};

}  // namespace tavrin::wirrel
