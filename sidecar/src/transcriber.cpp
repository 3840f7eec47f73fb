/*
 * Runs whisper over a model held in one context and passes its callbacks on to a sink. A load
 * builds the new context first and swaps it in under the mutex, which a transcription holds from
 * start to end. During a run, whisper's callbacks receive a pointer to a state object on
 * transcribe()'s stack, which gathers the text and remembers what the sink was already told.
 * Errors that whisper logs during a load are collected through a thread-local pointer and become
 * part of the load's error message.
 */
#include "transcriber.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <whisper.h>

#include "base/log.h"

namespace tavrin::wirrel {
namespace {

constexpr std::string_view kLog = "wirrel::transcriber";

// The error lines of the load running on this thread, if one is.
thread_local std::string* load_errors = nullptr;

void on_whisper_log(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  // Set only while this thread is inside a load, so errors from a run on another thread do not get
  // into its message. Several lines are joined as "first; second".
  if (load_errors) {
    if (!load_errors->empty()) *load_errors += "; ";
    *load_errors += line;
  }
  TV_WARN(kLog, "whisper: {}", line);
}

struct RunState {
  TranscriptSink* sink = nullptr;
  bool detect_language = false;
  bool language_told = false;
  // Starts at -1 so that a first report of 0 is not mistaken for a repeat.
  int last_progress = -1;
  std::string text;

  // Called from both callbacks and once after the run, whichever comes first; the flag keeps it to
  // one report. A negative id means no language is known yet.
  void tell_language(int id) {
    if (!detect_language || language_told || id < 0) return;
    language_told = true;
    sink->on_language(whisper_lang_str(id));
  }
};

void on_progress(whisper_context*, whisper_state* state, int progress, void* user) {
  auto* run = static_cast<RunState*>(user);
  run->tell_language(whisper_full_lang_id_from_state(state));
  if (progress == run->last_progress) return;
  run->last_progress = progress;
  run->sink->on_progress(progress);
}

void on_new_segments(whisper_context*, whisper_state* state, int n_new, void* user) {
  auto* run = static_cast<RunState*>(user);
  run->tell_language(whisper_full_lang_id_from_state(state));
  const int n = whisper_full_n_segments_from_state(state);
  // The new segments are the last `n_new` of `n`: with 5 in total and 2 new, indexes 3 and 4 are
  // sent.
  for (int i = n - n_new; i < n; ++i) {
    // whisper counts time in hundredths of a second.
    double start = whisper_full_get_segment_t0_from_state(state, i) / 100.0;
    double end = whisper_full_get_segment_t1_from_state(state, i) / 100.0;
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    run->text += text;
    run->sink->on_segment(start, end, text);
  }
}

bool on_abort(void* user) {
  return static_cast<RunState*>(user)->sink->cancelled();
}

}  // namespace

void install_whisper_log() {
  whisper_log_set(on_whisper_log, nullptr);
}

Transcriber::Transcriber() = default;

Transcriber::~Transcriber() {
  if (ctx_) whisper_free(ctx_);
}

Result<void> Transcriber::load(const std::string& path, bool no_gpu) {
  std::error_code ec;
  // With `ec` passed, a file system error does not throw; it counts as not found, as does a
  // folder.
  if (!std::filesystem::is_regular_file(path, ec))
    return fail(ErrorKind::not_found, "Model file not found: " + path);

  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = !no_gpu;  // this build has only the CPU backend either way
  std::string errors;
  load_errors = &errors;
  // Done before taking the mutex, so a running transcription goes on meanwhile. Until the swap
  // both models are in memory, and a failed load leaves the current one in place.
  whisper_context* fresh = whisper_init_from_file_with_params(path.c_str(), params);
  load_errors = nullptr;
  if (!fresh) {
    std::string message = "Failed to load model " + path;
    if (!errors.empty()) message += ": " + errors;
    return fail(message);
  }

  std::lock_guard lock(mutex_);
  if (ctx_) whisper_free(ctx_);
  ctx_ = fresh;
  // Atomic, so has_model() can answer without waiting for a run that holds the mutex.
  loaded_ = true;
  return {};
}

Result<void> Transcriber::check_prompt(const std::string& prompt) {
  if (prompt.empty()) return {};
  std::lock_guard lock(mutex_);
  if (!ctx_) return fail("no model is loaded");
  // A text context of 448 tokens, for example, allows a prompt of 224.
  const int most = whisper_n_text_ctx(ctx_) / 2;
  std::vector<whisper_token> tokens(static_cast<std::size_t>(std::max(most, 1)));
  const int n = whisper_tokenize(ctx_, prompt.c_str(), tokens.data(), most);
  // When the tokens do not fit, whisper returns their count negated: -300 means the prompt has 300
  // tokens.
  if (n < 0)
    return fail("the `prompt` is " + std::to_string(-n) + " tokens, more than the " + std::to_string(most) +
                " the model takes");
  return {};
}

Result<std::string> Transcriber::transcribe(std::span<const float> samples,
                                            const TranscriptionOptions& options, TranscriptSink& sink) {
  std::lock_guard lock(mutex_);
  if (!ctx_) return fail("no model is loaded");

  auto strategy = options.beam_search ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY;
  whisper_full_params params = whisper_full_default_params(strategy);
  params.n_threads = options.n_threads;
  params.translate = options.translate;
  // whisper keeps only the pointers to the language and the prompt; `options` outlives the call,
  // so they stay valid.
  params.language = options.language ? options.language->c_str() : "auto";
  // Stays false even for "auto": setting it makes whisper stop after detecting the language,
  // without transcribing.
  params.detect_language = false;
  params.initial_prompt = options.prompt.empty() ? nullptr : options.prompt.c_str();
  if (options.beam_search) {
    params.beam_search.beam_size = options.beam_size;
  } else {
    // Without beam search the same number sets how many candidates greedy sampling picks from.
    params.greedy.best_of = options.beam_size;
  }
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.print_special = false;

  // May live on the stack because whisper_full returns only when the run is over.
  RunState run;
  run.sink = &sink;
  run.detect_language = !options.language.has_value();
  params.progress_callback = on_progress;
  params.progress_callback_user_data = &run;
  params.new_segment_callback = on_new_segments;
  params.new_segment_callback_user_data = &run;
  params.abort_callback = on_abort;
  params.abort_callback_user_data = &run;

  int rc = whisper_full(ctx_, params, samples.data(), static_cast<int>(samples.size()));
  // Tested before `rc`, since an aborted run also returns a failure code and would be reported as
  // whisper's. A cancel noticed only after the last segment counts as cancelled too.
  if (sink.cancelled()) return fail("transcription was cancelled");
  if (rc != 0) return fail("whisper failed to transcribe the audio (code " + std::to_string(rc) + ")");
  // Covers a run in which no callback reported the language, such as one without segments.
  run.tell_language(whisper_full_lang_id(ctx_));
  if (run.last_progress != 100) sink.on_progress(100);
  // The move is spelled out because a member of a local object is not moved from implicitly on
  // return.
  return std::move(run.text);
}

}  // namespace tavrin::wirrel
