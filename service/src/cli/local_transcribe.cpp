/*
 * Runs one transcription from start to finish: it echoes the options, checks the input, looks for
 * a local model file, readies the engine, then transcribes and delivers the text. Each step that
 * fails ends the coroutine with an error, so later steps can rely on the earlier ones. The speech
 * engine reports segments through a callback while the file is being processed, and the full text
 * comes only with the final result.
 */
#include "cli/local_transcribe.h"

#include "cli/console_out.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "text/trim.h"

namespace tavrin::cli {
namespace {

namespace speech = integrations::transcription;

}  // namespace

boost::asio::awaitable<Result<>> run_local_transcription(const Transcribe& cmd, std::FILE* err,
                                                         std::FILE* out) {
  put(err, fmt::format("Transcribing: {}\n", cmd.input.string()));
  put(err, fmt::format("Language: {}\n", cmd.language));
  put(err, fmt::format("Translate: {}\n", cmd.translate));
  put(err, fmt::format("Model: {}\n", cmd.model));

  struct stat meta {};
  // Checked before the engine is created, so a mistyped path fails at once and not after a model
  // download. Every `stat` failure gets this same message.
  if (::stat(cmd.input.c_str(), &meta) != 0)
    co_return fail(fmt::format("Input file not found: {}", cmd.input.string()));

  std::string model_path;
  auto located = speech::whisper_model_file_path(cmd.model);
  std::error_code ec;
  // With the error code overload, a path that can't be examined counts as not found and does not
  // throw. `model_path` then stays empty.
  if (located && std::filesystem::exists(*located, ec)) {
    model_path = located->string();
  } else {
    put(err, fmt::format("Model '{}' not found locally. Will auto-download on first use.\n", cmd.model));
  }
  auto engine = speech::transcription_engine_new(cmd.model, model_path);

  put(err, "Initializing transcription service...\n");
  if (auto ready = co_await speech::whisper_ensure_engine_ready(engine); !ready)
    co_return fail(std::move(ready.error()).context("Failed to initialize transcription service"));
  put(err, "Model loaded successfully!\n");
  put(err, "Transcribing...\n\n");

  std::optional<std::string> language;
  // "auto" becomes no language at all, while another value such as "sv" is passed on as given.
  if (cmd.language != "auto") language = cmd.language;
  speech::TranscriptionProgressCallback on_segment = [err](const speech::TranscriptionProgress& p) {
    // Blank segments are not printed. The number comes from the progress record and is not counted
    // here, so the printed numbers can have gaps.
    auto text = text::trim_ascii(p.segment_text);
    if (text.empty()) return;
    put(err, fmt::format("[Segment {}] {}\n", p.completed_segments, text));
  };
  auto result = co_await speech::wirrel_transcribe_file(engine, cmd.input, language, on_segment,
                                                        cmd.translate, nullptr);
  if (!result)
    co_return fail(
        Error(speech::transcribe_failure_display_text(result.error())).context("Transcription failed"));

  put(err, "\n---\n");
  put(err, "Transcription complete!\n");
  put(err, fmt::format(
               "Detected language: {}\n",
               result->detected_language ? fmt::format("Some(\"{}\")", *result->detected_language) : "None"));
  put(err, "---\n\n");

  const std::string text = "Transcription:\n" + result->text + "\n";
  if (cmd.output) {
    std::ofstream file(*cmd.output, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes what is still buffered, so a write that fails only then, as on a full disk,
    // is caught by the check below.
    file.close();
    if (!file) {
      co_return fail(Error(std::error_code(errno, std::generic_category()).message())
                         .context("Failed to write output file"));
    }
    put(err, fmt::format("Saved to: {}\n", cmd.output->string()));
  } else {
    // Standard output gets one more newline than the file does.
    put(out, text + "\n");
  }
  co_return Result<>{};
}

}  // namespace tavrin::cli
