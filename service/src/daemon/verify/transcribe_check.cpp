/*
 * Makes a short speech sample with espeak-ng, runs it through a transcription engine built for
 * this check and reports whether text came back. Control goes from verify_transcribe, which picks
 * the model and takes the lock, into transcribe_sample, which makes the folder and the sound file,
 * readies the engine and reads the text. A step that fails ends the run early with its own message
 * and error detail. The model name, the latency and the log entry are added afterwards, so failed
 * runs carry them too.
 */
#include "daemon/verify/transcribe_check.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "platform/child_process.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon::verify {
namespace {

namespace fs = std::filesystem;
namespace speech = integrations::transcription;
using engine_check::VerifyStepResult;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoSample = "Could not generate sample audio";

// Checks wait for each other here, so no two share the speech engine's start or the sample.
utils::AsyncRwLock& transcribe_check_lock() {
  // Built at the first call and shared by later ones; the returned reference stays valid for the
  // life of the process.
  static utils::AsyncRwLock lock;
  return lock;
}

// A private folder (0700, random name) for the sample: under $XDG_RUNTIME_DIR, else under the
// service's own scratch folder, never in the shared temporary folder where another user could
// plant or link the name first.
Result<platform::ScratchDir> sample_folder() {
  std::error_code ec;
  // An unset or empty variable, or one that names no directory, falls through to the scratch
  // folder; with `ec` passed, a failing look counts as "no directory" instead of throwing.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && fs::is_directory(runtime, ec))
    return platform::ScratchDir::create("tv-verify", runtime);
  const fs::path scratch = utils::brand_scratch_dir();
  // The returned value tests true on failure, the reverse of a Result.
  if (auto made = utils::create_private_dirs(scratch)) return fail(ErrorKind::io, made.message());
  return platform::ScratchDir::create("tv-verify", scratch);
}

// Speaks the phrase into `sample`; the detail of the failure otherwise.
std::optional<std::string> make_sample(const fs::path& sample) {
  platform::ChildSpec spec;
  spec.argv = {"espeak-ng", "-w", sample.string(), std::string(kTranscribePhrase)};
  // The child's output is thrown away, so the exit status is the only detail left for the error
  // text.
  spec.out = spec.err = platform::Stream::null_device;
  auto ran = platform::run_child(spec);
  if (!ran)
    return fmt::format("`espeak-ng` not available ({}). Install the espeak-ng package.",
                       ran.error().to_string());
  if (!ran->success()) {
    // Exit code 1 reads "Some(1)"; a child that ended without an exit code reads "None".
    return fmt::format("`espeak-ng` exited with status {}",
                       ran->exit_code ? fmt::format("Some({})", *ran->exit_code) : std::string("None"));
  }
  std::error_code ec;
  if (!fs::exists(sample, ec))
    return fmt::format("`espeak-ng` claimed success but {} doesn't exist", sample.string());
  // An empty optional means success here; a filled one holds the error text.
  return std::nullopt;
}

VerifyStepResult failed(std::string_view message, std::string error) {
  VerifyStepResult r;
  r.message = std::string(message);
  r.error = std::move(error);
  return r;
}

// The steps after the configuration; the sample's folder goes when this returns.
boost::asio::awaitable<VerifyStepResult> transcribe_sample(const std::string& model) {
  auto folder = utils::run_blocking(sample_folder);
  if (!folder) co_return failed(kNoSample, "no private folder for the sample: " + folder.error().to_string());
  const fs::path sample = *folder / "sample.wav";
  // Takes the path by copy, so the job does not lean on this frame. The result has two layers: the
  // outer error is a job that failed as such, the inner text is what make_sample complained about.
  auto job = [sample]() -> Result<std::optional<std::string>> { return make_sample(sample); };
  auto made = co_await utils::spawn_blocking_and_wait(std::move(job));
  if (!made) co_return failed(kNoSample, made.error().to_string());
  if (*made) co_return failed(kNoSample, **made);

  auto model_path = utils::run_blocking([&model] { return speech::whisper_model_file_path(model); });
  // A failed path lookup does not end the check: the engine gets an empty path and goes on to the
  // readiness step.
  speech::TranscriptionEngine engine =
      speech::transcription_engine_new(model, model_path ? model_path->string() : std::string());
  if (auto ready = co_await speech::whisper_ensure_engine_ready(engine); !ready) {
    co_return failed("Failed to initialize transcription", ready.error().to_string());
  }
  auto transcript = co_await speech::wirrel_transcribe_file(engine, sample, "en", nullptr, false, nullptr);
  if (!transcript)
    co_return failed("Transcription failed", speech::transcribe_failure_display_text(transcript.error()));
  VerifyStepResult r;
  // Trimming comes first, so a transcript of blanks counts as empty. Other text passes as it is,
  // without being compared with the phrase.
  r.text = std::string(text::trim(transcript->text));
  r.ok = !r.text->empty();
  r.message =
      r.ok ? "Transcription works" : "Transcription returned empty text — model may not be working correctly";
  co_return r;
}

}  // namespace

// The clock starts before the lock is taken, so the latency includes the wait for an earlier
// check.
boost::asio::awaitable<VerifyStepResult> verify_transcribe() {
  const auto start = Clock::now();
  const auto loaded = utils::run_blocking(services::load_app_config);
  // An unreadable configuration falls back to the default model instead of failing the check.
  const std::string model = loaded ? loaded->whisper_model : models::AppConfig{}.whisper_model;
  VerifyStepResult result;
  {
    auto held = co_await transcribe_check_lock().write();
    result = co_await transcribe_sample(model);
  }
  result.model = model;
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  engine_check::verify_log_outcome("transcribe", result);
  co_return result;
}

}  // namespace tavrin::daemon::verify
