/*
 * Turns one asset note, a voice memo or a video, into a transcribed note and returns the status
 * update for it. transcribe_asset_note reads the frontmatter, locks the note on disk, gets the
 * words, records either the transcript or the failure in the same frontmatter object, and writes
 * it back unlocked before any clean-up. That object is the state the steps share, so their order
 * matters. Errors carry a kind, and the rule table picks from it whether the note is handed back
 * for a retry or marked for good. Slow file and media work runs on a blocking pool, in some cases
 * under a time limit.
 */
#include "workers/whisper_processor/transcribe_task.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "base/log.h"
#include "integrations/transcription/transcript_quality.h"
#include "platform/scratch_dir.h"
#include "services/asset_notes/asset_notes.h"
#include "services/config_service.h"
#include "services/round_paths.h"
#include "services/setup_answer_clip/setup_answer_clip.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "utils/async/blocking_bridge.h"
#include "utils/ffmpeg.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"
#include "utils/files/path_inside.h"
#include "utils/files/paths.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/asset_lock.h"
#include "workers/whisper_processor/note_writers.h"
#include "workers/whisper_processor/partial_transcription.h"
#include "workers/whisper_processor/voice_memo_run.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;
using Clock = std::chrono::steady_clock;
using TaskResult = Result<AssetStatusUpdate>;

// Log target passed to each log call here, and to log::enabled in record_failure.
constexpr std::string_view kLog = "tavrin::workers::whisper_processor";
// Stored in the note as its error text by the timeout_text choice in apply_failure, in place of
// the failure's own wording.
constexpr std::string_view kTimeoutText = "Transcription stalled — no progress from wirrel for 10 minutes";

// What both kinds of asset hand to record_transcript. A video leaves audio empty, which skips the
// ffmpeg length probe, the coverage check and the source hash there.
struct Transcript {
  std::string text;
  std::optional<double> end_secs;
  std::optional<std::string> detected_language;
  std::optional<fs::path> audio;  // voice memos: the recording that was transcribed
};
using Outcome = Result<Transcript>;

// An absent visual_status does not count as complete, because an empty optional equals neither
// value. apply_failure therefore tests for the absent case on its own.
bool visual_complete(const models::AssetFrontmatter& fm) {
  return fm.visual_status == models::VisualStatus::Done ||
         fm.visual_status == models::VisualStatus::NotApplicable;
}

// Keeps "no visual work recorded" apart from any status word, so events carry an empty field
// rather than an invented word.
std::optional<std::string> visual_word(const models::AssetFrontmatter& fm) {
  if (!fm.visual_status) return std::nullopt;
  return visual_status_word(*fm.visual_status);
}

std::string_view asset_debug(models::AssetStatus s) {
  switch (s) {
    case models::AssetStatus::Pending:
      return "Pending";
    case models::AssetStatus::Processing:
      return "Processing";
    case models::AssetStatus::Done:
      return "Done";
    case models::AssetStatus::Failed:
      return "Failed";
  }
  // Reached just for a value outside the four enumerators, since each case above returns. The
  // switch has no default, so a compiler that warns about unhandled enumerators can point out a
  // new one.
  return "Pending";
}

std::string audio_debug(const std::optional<models::AudioStatus>& s) {
  if (!s) return "None";
  // Indexed by the enumerator's number, so the order must follow models::AudioStatus exactly.
  // There are six entries, for values 0 to 5; a new enumerator needs its name added at the
  // matching place, or the lookup reads past the end.
  static constexpr std::string_view names[] = {"Pending", "Processing",    "Done",
                                               "Failed",  "NotApplicable", "Cancelled"};
  return fmt::format("Some({})", names[static_cast<int>(*s)]);
}

// Builds the updates for a note still in progress, going back to pending or already transcribed.
// The one status word fills both the overall and the audio status; completed_event sets them
// separately.
AssetStatusUpdate event(const std::string& file_path, std::string status, std::optional<std::string> visual,
                        bool is_video, std::string detail) {
  AssetStatusUpdate u;
  u.file_path = file_path;
  // Copied here before the next line moves the string away; swapped, audio_status would get a
  // moved-from value.
  u.audio_status = status;
  u.status = std::move(status);
  u.visual_status = std::move(visual);
  u.item_type = is_video ? "video" : "voice_memo";
  u.detail = std::move(detail);
  return u;
}

// ---- blocking work with a time limit: the work runs on when the limit passes ----

template <class R>
struct LimitedJob {
  // Set as the last step of run_limited_job. The waiter polls it without the mutex and reads the
  // two guarded fields after it turns true.
  std::atomic<bool> finished{false};
  std::mutex mu;  // guards the two fields below
  std::optional<R> value;
  std::string failure;  // the job ended abnormally
};

// Runs op on the blocking pool and stores its result or its failure in the job. The job is shared
// because the waiter in blocking_with_limit may have returned long before op ends.
template <class R>
asio::awaitable<void> run_limited_job(std::shared_ptr<LimitedJob<R>> job, std::function<R()> op) {
  // Named, not temporaries of the co_await: g++ 12 destroys such temporaries twice.
  std::move_only_function<void()> work = [job, op] {
    // The work runs without the mutex, which is held just for storing the result.
    R value = op();
    std::lock_guard lock(job->mu);
    job->value = std::move(value);
  };
  auto running = utils::detail::run_on_blocking_pool(std::move(work));
  // An exception from the work arrives as a value instead of being thrown here, so it can be
  // turned into text for the waiter. This coroutine is spawned detached, with nobody to catch it.
  std::exception_ptr thrown = co_await std::move(running);
  {
    std::lock_guard lock(job->mu);
    // A job that ended without an exception but also without a value counts as failed too, so the
    // waiter finds either a value or a failure text.
    if (thrown || !job->value) job->failure = utils::detail::blocking_job_failure(thrown).to_string();
  }
  // Must stay last. Set earlier, the waiter could find neither value nor failure, and callers
  // dereference the value once timed_out and panicked are ruled out.
  job->finished = true;
}

// One of three ends: a value, a panic text or a timeout. Callers test timed_out, then panicked,
// then the value, which is itself a Result and may hold an ordinary error; hence the double check
// in !*end.value.
template <class R>
struct LimitedEnd {
  std::optional<R> value;               // the work's own result
  std::optional<std::string> panicked;  // the work ended abnormally
  bool timed_out = false;
};

// Waits for op at most about limit by polling the shared job. A timeout stops the waiting, not the
// work, so op must own everything it uses: capture by value or through a shared pointer, never by
// reference to the caller's locals.
template <class R>
asio::awaitable<LimitedEnd<R>> blocking_with_limit(std::function<R()> op, std::chrono::milliseconds limit) {
  auto job = std::make_shared<LimitedJob<R>>();
  auto executor = co_await asio::this_coro::executor;
  auto task = run_limited_job<R>(job, std::move(op));
  asio::co_spawn(executor, std::move(task), asio::detached);
  const auto deadline = Clock::now() + limit;
  asio::steady_timer timer(executor);
  // The finished flag is tested before the deadline, so a job that completes during the last wait
  // still yields its value.
  while (!job->finished) {
    const auto now = Clock::now();
    if (now >= deadline) co_return LimitedEnd<R>{std::nullopt, std::nullopt, true};
    // Polls every 50 ms, with the last wait cut to what is left. A limit of 120 ms waits about 50,
    // 50 and 20 ms.
    timer.expires_after(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
    co_await timer.async_wait(asio::use_awaitable);
  }
  std::lock_guard lock(job->mu);
  if (!job->failure.empty()) co_return LimitedEnd<R>{std::nullopt, job->failure, false};
  co_return LimitedEnd<R>{std::move(job->value), std::nullopt, false};
}

// ---- the video's audio ----

// A private folder for one extraction when the caller gave none: $XDG_RUNTIME_DIR, else
// $TMPDIR, else /tmp, with a name of its own and mode 0700.
Result<fs::path> make_private_folder() {
  auto dir = platform::ScratchDir::create("quobel-video-audio");
  if (!dir)
    return fail(
        fmt::format("Failed to create a private folder in {}", platform::private_temp_base().string()));
  return dir->release();  // removed by the caller once the audio is read
}

// Either file or failure is set when video_audio returns. remove_after can accompany a failure, so
// the caller has to clean up in both cases.
struct VideoAudio {
  std::optional<fs::path> file;
  std::optional<Error> failure;
  std::optional<fs::path> remove_after;  // the extracted file, or the private folder holding it
};

// Gets a video's sound as a file, from the photo library when the note has a photo_uuid, otherwise
// by running ffmpeg on source_file. Failures come back inside VideoAudio rather than as an error
// Result, so that the path to remove is returned along with them. Their kinds matter: unavailable
// leads to a retry, invalid_input to "not applicable", other to a lasting failure.
asio::awaitable<VideoAudio> video_audio(const models::AssetFrontmatter& fm, const SpeechTaskInputs& in) {
  VideoAudio out;
  if (fm.photo_uuid) {
    const std::string uuid = *fm.photo_uuid;
    TV_INFO(kLog, "Exporting video audio for: {}", uuid);
    // The uuid is captured by value because the export may still be running after the time limit
    // has ended this coroutine.
    std::function<Result<fs::path>()> work = [uuid] { return export_video_audio_blocking(uuid); };
    auto waiting = blocking_with_limit<Result<fs::path>>(std::move(work), in.export_limit);
    auto end = co_await std::move(waiting);
    if (end.timed_out) {
      // A timeout is reported as unavailable, not timed_out: the rule table then sets the audio
      // back to pending instead of marking the note as failed.
      out.failure = Error(ErrorKind::unavailable,
                          fmt::format("PhotoKit video-audio export exceeded 90s (Photos library may "
                                      "be locked) for {}",
                                      uuid));
    } else if (end.panicked) {
      out.failure =
          Error(ErrorKind::unavailable, "PhotoKit video-audio export task panicked: " + *end.panicked);
    } else if (!*end.value) {
      // No asset, or no audio track in it: nothing to transcribe, ever.
      const bool nothing_there = end.value->error().is(ErrorKind::not_found);
      // Changes not_found into invalid_input, whose rule marks the audio NotApplicable. With
      // other, a silent video would be shown as failed.
      out.failure = Error(nothing_there ? ErrorKind::invalid_input : ErrorKind::other,
                          "Failed to export video audio: " + end.value->error().to_string());
    } else {
      TV_INFO(kLog, "Video audio exported to: {}", end.value->value().string());
      out.file = end.value->value();
    }
    co_return out;
  }
  if (!fm.source_file) {
    out.failure = Error(ErrorKind::other, "Video missing both photo_uuid and source_file");
    co_return out;
  }

  fs::path folder = in.scratch_dir;
  if (folder.empty()) {
    auto made = co_await utils::spawn_blocking_and_wait(make_private_folder);
    if (!made) {
      out.failure = Error(ErrorKind::other, "Failed to extract video audio: " + made.error().to_string());
      co_return out;
    }
    folder = *made;
    // Set as soon as the folder exists, so each early return below still leaves the caller
    // something to remove.
    out.remove_after = folder;
  }
  // The note names the video, and a round can write notes: only a file beneath the vault or a
  // media folder is read, through no link, and ffmpeg reads it as opened here.
  auto where = services::path_beneath_roots(*fm.source_file, in.source_roots, services::kRoundMediaRoots);
  if (!where) {
    out.failure = Error(ErrorKind::other, "Failed to extract video audio: " + where.error().to_string());
    co_return out;
  }
  struct stat meta {};
  auto opened = services::open_file_beneath(*where, meta);
  if (!opened) {
    out.failure = Error(ErrorKind::other, "Failed to extract video audio: " + opened.error().to_string());
    co_return out;
  }
  // Shared because std::function needs copyable captures and the work must keep the descriptor
  // open until ffmpeg is done, even after a timeout here.
  auto held = std::make_shared<utils::OwnedFd>(std::move(*opened));
  // Names the file already opened, so a later rename or swap of the path does not change what is
  // read. The process number is spelled out because /proc/self would mean whichever process opens
  // the path. Process 4211 with descriptor 17 gives /proc/4211/fd/17.
  const std::string source = fmt::format("/proc/{}/fd/{}", ::getpid(), held->get());
  std::string stem = fs::path(*fm.source_file).stem().string();
  // A stem that is not valid UTF-8 is replaced by a plain word, so the work file's name is always
  // valid text.
  if (!text::is_valid_utf8(stem)) stem = "video";
  // A name of our own, taken exclusively, so two extractions never share a file.
  auto target = co_await utils::spawn_blocking_and_wait([&] {
    return utils::create_with_free_name(folder, "tv_video_audio_" + stem, ".wav",
                                        [](const fs::path& p) { return utils::write_new_file(p, ""); });
  });
  if (!target) {
    out.failure = Error(ErrorKind::other, "Failed to extract video audio: " + target.error().to_string());
    co_return out;
  }
  // In a folder given by the caller just this file is ours to remove. When the folder was made
  // above, remove_after already names it and covers the file inside.
  if (!out.remove_after) out.remove_after = *target;
  const fs::path wav = *target;
  // Holding the descriptor in the capture is what keeps the /proc path valid while the work runs;
  // source alone is just text.
  std::function<Result<>()> work = [source, wav, held] { return utils::ffmpeg_extract_audio(source, wav); };
  auto waiting = blocking_with_limit<Result<>>(std::move(work), in.extract_limit);
  auto end = co_await std::move(waiting);
  if (end.timed_out) {
    out.failure = Error(ErrorKind::unavailable,
                        fmt::format("ffmpeg video-audio extraction exceeded 120s for {}", *fm.source_file));
  } else if (end.panicked) {
    out.failure = Error(ErrorKind::unavailable, "ffmpeg extract task panicked: " + *end.panicked);
  } else if (!*end.value) {
    out.failure = Error(ErrorKind::other, "Failed to extract video audio: " + end.value->error().to_string());
  } else {
    TV_INFO(kLog, "Video audio extracted to: {}", wav.string());
    out.file = wav;
  }
  co_return out;
}

// Takes a single file or a whole folder, as remove_after may be either. It runs from a destructor,
// so file errors go into ec and are dropped instead of thrown.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  // The transcription's own work file; no round or session makes it.
  fs::remove_all(path, ec);
}

// Loads the engine if needed, gets the sound as a file, then transcribes it, with an event before
// each stage. Errors are passed on with their kind unchanged, since record_failure chooses its
// rule by that kind.
asio::awaitable<Outcome> transcribe_video(const models::AssetFrontmatter& fm, const SpeechWorkItem& item,
                                          const SpeechTaskInputs& in, const std::string& file_path,
                                          const std::string& effective_language) {
  auto running = speech::whisper_engine_is_running(in.engine);
  if (!co_await std::move(running)) {
    emit_asset_status(in.emit, event(file_path, "processing", std::nullopt, true, "loading_model"));
    // A failed load is logged and the work goes on; the outcome is then decided by the
    // transcription call itself.
    auto readying = speech::whisper_ensure_engine_ready(in.engine);
    if (auto ready = co_await std::move(readying); !ready)
      TV_WARN(kLog, "Loading the speech model before transcribing failed: {}", ready.error().to_string());
  }
  emit_asset_status(in.emit, event(file_path, "processing", std::nullopt, true, "converting_audio"));
  auto getting = video_audio(fm, in);
  VideoAudio audio = co_await std::move(getting);
  // Removes the extracted audio on each way out of this coroutine. It stands before the failure
  // check because a failed extraction may also leave a folder or file behind, and it keeps the
  // audio in place until the transcription has returned.
  struct Cleanup {
    std::optional<fs::path> path;
    ~Cleanup() {
      if (path) remove_quietly(*path);
    }
  } cleanup{audio.remove_after};
  if (audio.failure) co_return std::unexpected(std::move(*audio.failure));

  std::optional<std::string> language;
  // No language is passed on for an empty setting or "auto"; "de" is passed as it is.
  if (!effective_language.empty() && effective_language != "auto") language = effective_language;
  emit_asset_status(in.emit, event(file_path, "processing", std::nullopt, true, "transcription_started"));
  auto callback = partial_transcription_callback(partial_transcription_target(item.note_path, true, in.emit));
  // The file can be dereferenced here because video_audio sets either it or a failure, and the
  // failure has already returned.
  auto transcribing = speech::wirrel_transcribe_file(in.engine, *audio.file, language, std::move(callback),
                                                     in.translate, in.preempt, in.engine_options);
  auto result = co_await std::move(transcribing);
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return Transcript{std::move(result->text), result->transcribed_secs,
                       std::move(result->detected_language), std::nullopt};
}

// ---- writing the outcome ----

asio::awaitable<Result<>> write_whole_note(const SpeechWorkItem& item, const models::AssetFrontmatter& fm,
                                           std::string transcript) {
  if (item.is_video) {
    auto writing = write_media_transcription_note(item.note_path, fm, std::move(transcript));
    co_return co_await std::move(writing);
  }
  auto writing = write_voice_memo_transcription_note(item.note_path, fm, std::move(transcript));
  co_return co_await std::move(writing);
}

// Where a note's recording lies for the clean-ups.
fs::path recording_of(const models::AssetFrontmatter& fm, const fs::path& recordings_folder) {
  // The caller must have checked that source_file is set; both callers do.
  const fs::path source(*fm.source_file);
  // A path from this source is taken relative to the recordings folder. An absolute one would
  // replace the folder, as joining filesystem paths does.
  if (fm.voice_source == models::VoiceSource::AppleVoiceMemos) return recordings_folder / source;
  return source;
}

// Resolves links and dot segments as far as the path exists, so the folder tests compare real
// locations. A link inside Media that leads elsewhere is judged by where it leads. If that fails,
// the path is tidied as text without following links.
fs::path settled(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// Only a voice memo's own recording in the Media drop folder is ever removed: a video, or a
// file in the user's own folders, stays where it is.
bool may_auto_delete(const SpeechWorkItem& item, const fs::path& recording, const models::AppConfig& config) {
  // An empty tavrin_path has to be refused first: joined with "Media" it would give a relative
  // path, resolved against the current directory.
  if (item.is_video || config.tavrin_path.empty()) return false;
  return utils::path_inside(settled(recording), settled(fs::path(config.tavrin_path) / "Media"));
}

// Removes the recording if the setting asks for it, then marks that in the note and writes it
// again. It needs the transcript to be on disk already, so transcribe_asset_note calls it after
// write_outcome.
asio::awaitable<void> auto_delete_recording(const SpeechWorkItem& item, models::AssetFrontmatter& fm,
                                            const SpeechTaskInputs& in, const std::string& transcript) {
  auto config = co_await utils::spawn_blocking_and_wait([] { return services::load_app_config(); });
  // With no readable configuration the recording is kept, as deletion needs the setting to be seen
  // as on.
  if (!config) co_return;
  const models::AppConfig& cfg = *config;
  if (!cfg.auto_delete_recording_after_transcription || !fm.source_file) co_return;
  const fs::path recording = recording_of(fm, in.recordings_folder);
  std::error_code ec;
  if (!fs::exists(recording, ec)) co_return;
  if (!may_auto_delete(item, recording, cfg)) {
    TV_INFO(kLog,
            "Keeping source recording {}: only a voice memo's recording in the Media folder is auto-deleted",
            recording.string());
    co_return;
  }
  // remove returns false without an error when the file was already gone, which is why the message
  // below has a text for an empty ec.
  if (!fs::remove(recording, ec) || ec) {
    TV_WARN(kLog, "Failed to auto-delete source recording {}: {}", recording.string(),
            ec ? ec.message() : std::string("not removed"));
    co_return;
  }
  TV_INFO(kLog, "Auto-deleted source recording: {}", recording.string());
  // Set after the removal has succeeded, so a recording that could not be deleted does not change
  // the note.
  fm.transcription_accepted = true;
  fm.transcript_only = true;
  std::string text = !transcript.empty() ? transcript : fm.transcription.value_or("");
  // The result is dropped on purpose of the control flow: write_outcome has already reported
  // success, and the caller goes on to build the same record either way.
  auto writing = write_whole_note(item, fm, std::move(text));
  (void)co_await std::move(writing);
}

// Removes the recording first and the note second. Each failure is logged and nothing is returned,
// so the finished transcription is still reported as such.
void ephemeral_cleanup(const SpeechWorkItem& item, const models::AssetFrontmatter& fm,
                       const SpeechTaskInputs& in) {
  std::error_code ec;
  if (fm.source_file) {
    const fs::path recording = recording_of(fm, in.recordings_folder);
    // A note a round wrote may call itself ephemeral: only a recording of the app's own Media
    // folder goes with it, never a file it names elsewhere.
    if (in.media_folder.empty() || !utils::path_inside(settled(recording), settled(in.media_folder)) ||
        settled(recording) == settled(in.media_folder))
      TV_WARN(kLog, "Ephemeral: kept {}: it is not in the Media folder", recording.string());
    else if (fs::exists(recording, ec) && (!fs::remove(recording, ec) || ec))
      TV_WARN(kLog, "Ephemeral: failed to delete source audio {}: {}", recording.string(), ec.message());
  }
  if (fs::remove(item.note_path, ec) && !ec) {
    TV_INFO(kLog, "Ephemeral: deleted asset markdown {} after transcription", item.note_path.string());
  } else {
    TV_WARN(kLog, "Ephemeral: failed to delete asset markdown {}: {}", item.note_path.string(),
            ec ? ec.message() : std::string("not found"));
  }
}

// ---- the steps of one transcription ----

// The note's frontmatter as read from disk.
asio::awaitable<Result<models::AssetFrontmatter>> read_asset_note(const SpeechWorkItem& item) {
  // Both a failed read and a failed parse come back as ErrorKind::other. They return straight to
  // the caller of transcribe_asset_note, with the note not yet locked or changed.
  auto text =
      co_await utils::spawn_blocking_and_wait([&] { return utils::file_io::read_text(item.note_path); });
  if (!text) co_return std::unexpected(Error(ErrorKind::other, text.error().to_string()));
  auto parsed = utils::parse_asset_note(*text);
  if (!parsed) co_return std::unexpected(Error(ErrorKind::other, parsed.error().to_string()));
  co_return std::move(*parsed);
}

// Marks the note as ours and in progress on disk, so no other worker takes it meanwhile.
asio::awaitable<std::optional<Error>> lock_note(const SpeechWorkItem& item, models::AssetFrontmatter& fm,
                                                const SpeechTaskInputs& in, const std::string& path) {
  const std::string lock_value = make_asset_lock_value();
  // The lock stays in fm as well as on disk, so each later path has to reset it before writing:
  // record_failure for a retry, write_outcome for the rest.
  fm.lock = lock_value;
  fm.audio_status = models::AudioStatus::Processing;
  fm.status = models::AssetStatus::Processing;
  auto locking = write_note_frontmatter(item.note_path, fm);
  // If the lock cannot be written, no transcription starts and no "picked_up" event is sent.
  if (auto locked = co_await std::move(locking); !locked)
    co_return Error(ErrorKind::other, locked.error().to_string());
  emit_asset_status(in.emit, event(path, "processing", visual_word(fm), item.is_video, "picked_up"));
  TV_INFO(kLog, "Acquired lock and starting transcription for {}: {}", path, lock_value);
  co_return std::nullopt;
}

asio::awaitable<Outcome> run_transcription(const SpeechWorkItem& item, const models::AssetFrontmatter& fm,
                                           const SpeechTaskInputs& in, const std::string& path,
                                           const std::string& effective) {
  // Both branches end in the same Transcript. The voice memo branch also passes on the path of its
  // recording, which allows measuring and hashing it later.
  if (item.is_video) {
    auto running = transcribe_video(fm, item, in, path, effective);
    co_return co_await std::move(running);
  }
  auto running = transcribe_voice_memo(effective, fm, in.recordings_folder, in.source_roots, in.engine,
                                       item.note_path, in.emit, in.translate, in.preempt, in.engine_options);
  auto memo = co_await std::move(running);
  if (!memo) co_return std::unexpected(std::move(memo.error()));
  co_return Transcript{std::move(memo->result.text), memo->result.transcribed_secs,
                       std::move(memo->result.detected_language), std::move(memo->audio)};
}

// What a failure of each kind changes in the note. A failure to retry later leaves the note as
// it was, unlocked, and is handed back; any other is recorded in the note for good.
enum class ErrorField { keep, clear, reason, timeout_text };
// done_unless_visual_pending closes a note whose sound has nothing to transcribe, provided no
// visual work is outstanding.
enum class StatusChange { keep, failed, done_unless_visual_pending };
// One row of the table: which fields of the note to change, whether to hand the failure back, and
// how to log it. An empty audio leaves audio_status untouched.
struct FailureRule {
  ErrorKind way;
  bool retry_later;
  std::optional<models::AudioStatus> audio;
  ErrorField error;
  StatusChange status;
  std::string_view detail;  // the event sent for a failure to retry later
  log::Level level;
  std::string_view log_text;  // with the note's path and the failure's text; empty logs nothing
};
// Looked up by kind, so the order is free except that the row for other must stay last:
// failure_rule falls back to it.
constexpr FailureRule kFailureRules[] = {
    {ErrorKind::cancelled, true, std::nullopt, ErrorField::keep, StatusChange::keep, "preempted",
     log::Level::debug, ""},
    {ErrorKind::unavailable, true, models::AudioStatus::Pending, ErrorField::clear, StatusChange::keep,
     "stalled", log::Level::warn, "Transcription stalled for {}: {} — resetting to pending for retry"},
    {ErrorKind::timed_out, false, models::AudioStatus::Failed, ErrorField::timeout_text, StatusChange::failed,
     "", log::Level::error, "Transcription timed out for {}"},
    {ErrorKind::invalid_input, false, models::AudioStatus::NotApplicable, ErrorField::reason,
     StatusChange::done_unless_visual_pending, "", log::Level::info, "Video audio not applicable for {}: {}"},
    {ErrorKind::other, false, models::AudioStatus::Failed, ErrorField::reason, StatusChange::failed, "",
     log::Level::error, "Transcription failed for {}: {}"},
};

// Any kind without a rule of its own failed for good: the last rule.
const FailureRule& failure_rule(ErrorKind kind) {
  for (const auto& rule : kFailureRules)
    if (rule.way == kind) return rule;
  // A not_found error, for instance, matches no row and is treated like other: audio and note
  // marked as failed, with the reason kept.
  return kFailureRules[std::size(kFailureRules) - 1];
}

// Changes fm in memory only; writing it is left to record_failure or write_outcome.
void apply_failure(const FailureRule& rule, const Error& f, models::AssetFrontmatter& fm) {
  if (rule.audio) fm.audio_status = rule.audio;
  switch (rule.error) {
    case ErrorField::keep:
      break;
    case ErrorField::clear:
      fm.transcription_error.reset();
      break;
    case ErrorField::reason:
      // The reason stays with the note: it has no transcript, and the reader should see why.
      fm.transcription_error = f.to_string();
      break;
    case ErrorField::timeout_text:
      fm.transcription_error = std::string(kTimeoutText);
      break;
  }
  if (rule.status == StatusChange::failed) fm.status = models::AssetStatus::Failed;
  // Otherwise the status stays as lock_note set it. With visual work done, a video without sound
  // becomes Done here; with visual work still open it does not.
  if (rule.status == StatusChange::done_unless_visual_pending && (visual_complete(fm) || !fm.visual_status))
    fm.status = models::AssetStatus::Done;
}

// Records a failure in the note. Returns the failure to hand back when it is to be retried
// later (the note is then written here, unlocked); none when the final write is still to come.
asio::awaitable<std::optional<Error>> record_failure(const SpeechWorkItem& item, models::AssetFrontmatter& fm,
                                                     const SpeechTaskInputs& in, const std::string& path,
                                                     const Error& f) {
  // The log text comes from the table at run time, so fmt cannot check it while compiling. Each
  // text gets the path and the failure; the timed-out one uses just the path, which fmt allows,
  // but a third placeholder would throw.
  const FailureRule& rule = failure_rule(f.kind());
  if (!rule.log_text.empty() && log::enabled(rule.level, kLog))
    log::write(rule.level, kLog, fmt::format(fmt::runtime(rule.log_text), path, f.to_string()));
  apply_failure(rule, f, fm);
  // An empty return tells the caller to carry on to write_outcome, which then writes the note with
  // an empty transcript.
  if (!rule.retry_later) co_return std::nullopt;
  fm.lock.reset();
  auto writing = write_note_frontmatter(item.note_path, fm);
  // If this write fails, the write error replaces the original failure, its kind becomes other,
  // and no "pending" event is sent.
  if (auto w = co_await std::move(writing); !w) co_return Error(ErrorKind::other, w.error().to_string());
  emit_asset_status(in.emit,
                    event(path, "pending", visual_word(fm), item.is_video, std::string(rule.detail)));
  co_return f;
}

// The recording's length as ffmpeg measures it, when there is a recording and it can.
asio::awaitable<std::optional<double>> measured_duration(const std::optional<fs::path>& audio) {
  if (!audio) co_return std::nullopt;
  const fs::path file = *audio;
  auto probing = utils::spawn_blocking_and_wait(
      [&file]() -> Result<std::optional<double>> { return utils::ffmpeg_duration_seconds(file); });
  auto probed = co_await std::move(probing);
  co_return probed ? *probed : std::nullopt;
}

asio::awaitable<void> record_source_hash(const std::optional<fs::path>& audio, models::AssetFrontmatter& fm) {
  if (!audio) co_return;
  const fs::path file = *audio;
  auto hashing = utils::spawn_blocking_and_wait([&file] { return utils::hash_file_xxh3(file); });
  auto hash = co_await std::move(hashing);
  // Without a hash the note keeps whatever value it had, and the transcription still counts as
  // done.
  if (!hash) {
    TV_WARN(kLog, "Failed to compute source file hash for {}: {}", file.string(), hash.error().to_string());
    co_return;
  }
  TV_DEBUG(kLog, "Computed source file xxhash for {}: {}", file.string(), *hash);
  fm.source_file_xxhash = *hash;
}

// The partial-transcript notes: how much of the recording the transcript covers, and what the
// quality check found.
void record_findings(models::AssetFrontmatter& fm, const Transcript& t,
                     const std::optional<std::string>& quality, const std::optional<double>& measured,
                     const std::string& path) {
  std::optional<std::string> coverage;
  // Needs both the measured length and the transcript's end, so a video, which has no measured
  // length, is never given a coverage warning.
  if (measured && t.end_secs) {
    coverage = speech::transcript_coverage_warning(*measured, *t.end_secs);
    if (coverage) TV_WARN(kLog, "{} {}", *coverage, path);
  }
  if (coverage || quality) {
    // Joins both findings with one space: coverage "A" and quality "B" give "A B". They share the
    // error field with real failures, and transcription_partial marks them as notes on a
    // transcript that exists.
    std::string notes = coverage.value_or("");
    if (quality) notes += (notes.empty() ? "" : " ") + *quality;
    fm.transcription_error = notes;
    fm.transcription_partial = true;
  } else {
    // Clears what an earlier attempt may have left, so a good transcript does not carry an old
    // error.
    fm.transcription_error.reset();
    fm.transcription_partial.reset();
  }
  if (coverage)
    fm.transcription_coverage_secs = t.end_secs;
  else
    fm.transcription_coverage_secs.reset();
}

// Records a transcript's facts in the note; the words themselves go into its body.
asio::awaitable<void> record_transcript(models::AssetFrontmatter& fm, const Transcript& t,
                                        const SpeechTaskInputs& in, const std::string& effective,
                                        Clock::time_point started, const std::string& path) {
  // Works on the whole text. A finding does not reject the transcript: it is stored with the
  // finding as a note, and the engine is reset before later work uses it.
  std::optional<std::string> quality = speech::transcript_quality_report(t.text);
  if (quality) {
    // The transcript is private: the log gets its length and the findings, never its words.
    TV_WARN(kLog, "{} for {}. chars={}", *quality, path, t.text.size());
    speech::whisper_engine_reset(in.engine);
  }
  TV_INFO(kLog, "Transcription returned successfully for {}, {} chars. Setting audio_status=Done", path,
          t.text.size());
  // The words are written to the body, so an older copy in the frontmatter is dropped.
  // write_outcome puts them back there if the body write fails.
  fm.transcription.reset();
  fm.transcribed_at = timefmt::now();
  // The detected language wins, then the one asked for. With "auto" and nothing detected the field
  // is cleared, so no language from an earlier run remains.
  if (t.detected_language)
    fm.transcription_language = t.detected_language;
  else if (effective != "auto")
    fm.transcription_language = effective;
  else
    fm.transcription_language.reset();
  fm.transcription_translated = in.translate;
  fm.audio_status = models::AudioStatus::Done;

  auto measuring = measured_duration(t.audio);
  const std::optional<double> measured = co_await std::move(measuring);
  record_findings(fm, t, quality, measured, path);
  fm.transcription_elapsed_secs = std::chrono::duration<double>(Clock::now() - started).count();
  // The measured length is preferred, because a transcript can end early. With 600 s measured and
  // words up to 412.5 s the note says 600; without a measurement it says 412.5; with neither the
  // old value stays.
  if (measured)
    fm.duration_secs = measured;
  else if (t.end_secs)
    fm.duration_secs = t.end_secs;
  // Has to happen before auto_delete_recording, which may remove the file being hashed.
  auto hashing = record_source_hash(t.audio, fm);
  co_await std::move(hashing);
  if (visual_complete(fm)) {
    TV_INFO(kLog, "All substates complete for {}, setting status=Done", path);
    fm.status = models::AssetStatus::Done;
  }
}

// Writes the note, unlocked, with its body; when the body cannot be written, the frontmatter
// alone (with the transcript in it), so the outcome persists and the note is not taken again.
asio::awaitable<std::optional<Error>> write_outcome(const SpeechWorkItem& item, models::AssetFrontmatter& fm,
                                                    const std::string& transcript, const std::string& path) {
  // Cleared before either write, so the full note and the fallback are both saved unlocked.
  fm.lock.reset();
  TV_INFO(kLog, "Writing final frontmatter for {} with status={}, audio_status={}", path,
          asset_debug(fm.status), audio_debug(fm.audio_status));
  auto writing = write_whole_note(item, fm, transcript);
  auto body = co_await std::move(writing);
  if (body) co_return std::nullopt;
  TV_ERROR(kLog, "Failed to write full asset body for {}: {}. Falling back to frontmatter-only write.", path,
           body.error().to_string());
  // The transcript stays in the frontmatter here, since the body that should hold it was lost.
  models::AssetFrontmatter kept = fm;
  if (!transcript.empty()) kept.transcription = transcript;
  auto falling_back = write_note_frontmatter(item.note_path, kept);
  if (auto fallback = co_await std::move(falling_back); !fallback) {
    TV_ERROR(kLog, "Fallback frontmatter write also failed for {}: {}", path, fallback.error().to_string());
    co_return Error(ErrorKind::other,
                    fmt::format("Body write failed: {}; fallback frontmatter write also failed: {}",
                                body.error().to_string(), fallback.error().to_string()));
  }
  TV_INFO(kLog, "Fallback frontmatter write succeeded for {} — status persisted, will not reprocess", path);
  // A successful fallback counts as success, and the caller continues as if the body had been
  // written. An error is returned just when both writes failed.
  co_return std::nullopt;
}

// Also used after a recorded failure: detail and progress then still read completed and 100, and
// the status words tell the two apart.
AssetStatusUpdate completed_event(const SpeechWorkItem& item, const models::AssetFrontmatter& fm,
                                  const std::string& transcript, const std::string& path) {
  AssetStatusUpdate record;
  record.file_path = path;
  record.status = asset_status_word(fm.status);
  if (fm.audio_status) record.audio_status = audio_status_word(*fm.audio_status);
  record.visual_status = visual_word(fm);
  record.item_type = item.is_video ? "video" : "voice_memo";
  record.detail = "completed";
  record.progress_percent = 100.0f;
  if (!transcript.empty())
    record.partial_text = transcript;
  else
    record.partial_text = fm.transcription;
  return record;
}

// After a transcript is written: the set-up answer that waited for these words, and an
// ephemeral note with its recording.
asio::awaitable<void> tidy_up(const SpeechWorkItem& item, const models::AssetFrontmatter& fm,
                              const SpeechTaskInputs& in, const std::optional<std::string>& words) {
  const fs::path registry = in.registry_folder;
  const fs::path note = item.note_path;
  // The answer is completed before the ephemeral clean-up, which deletes the note passed in here.
  co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
    services::complete_answer_clip(registry, note, words);
    return {};
  });
  if (fm.ephemeral == true)
    co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
      ephemeral_cleanup(item, fm, in);
      return {};
    });
}

}  // namespace

// With HOME unset the path starts at the root directory, so a path is returned in either case.
fs::path voice_memos_recordings_folder() {
  const char* home = std::getenv("HOME");
  return fs::path(std::string(home ? home : "") + "/" + std::string(utils::kVoiceMemosRecordingsDir));
}

// This build has no photo library, so the uuid is ignored and the call always fails. video_audio
// turns that into the failure of any video with a photo_uuid.
Result<fs::path> export_video_audio_blocking(const std::string&) {
  return fail(
      fmt::format("{} needs the Photos library, which exists only on macOS (this build targets {}). No photo "
                  "was read, written or "
                  "skipped.",
                  "exporting a video's audio track", "linux"));
}

// Returns an error when the note could not be read, locked or written, or when the failure is to
// be retried. A lasting transcription failure is recorded in the note and returned as an ordinary
// update with a failed status. Both arguments are taken by value, so they live in this coroutine
// while the helpers hold references to them.
asio::awaitable<TaskResult> transcribe_asset_note(SpeechWorkItem item, SpeechTaskInputs in) {
  // For logs and events only, since it may differ from the real name when that is not valid UTF-8.
  // File access uses item.note_path.
  const std::string path = text::utf8_lossy(item.note_path.string());
  auto reading = read_asset_note(item);
  auto read = co_await std::move(reading);
  if (!read) co_return std::unexpected(std::move(read.error()));
  models::AssetFrontmatter fm = std::move(*read);
  // Checked before locking, so a note that already has its transcript is neither rewritten nor
  // sent to the engine again.
  if (services::already_transcribed(fm)) {
    TV_INFO(kLog,
            "Whisper: {} already carries a transcript on disk (audio_status=done) — not re-transcribing",
            path);
    AssetStatusUpdate done = event(path, "done", visual_word(fm), item.is_video, "already_on_disk");
    done.partial_text = fm.transcription;
    co_return done;
  }
  auto locking = lock_note(item, fm, in, path);
  if (auto refused = co_await std::move(locking)) co_return std::unexpected(std::move(*refused));

  // The note's own choice beats the global one: an override of "de" with a global "auto" gives
  // "de".
  const std::string effective = fm.language_override.value_or(in.language);
  TV_INFO(kLog, "Effective language for {}: {} (override={}, global={})", path, effective,
          fm.language_override ? fmt::format("Some(\"{}\")", *fm.language_override) : "None", in.language);
  const auto started = Clock::now();
  auto running = run_transcription(item, fm, in, path, effective);
  Outcome outcome = co_await std::move(running);

  std::string transcript;
  if (!outcome) {
    auto recording = record_failure(item, fm, in, path, outcome.error());
    // The note has been written and unlocked by record_failure at this point, so returning here
    // skips the final write.
    if (auto later = co_await std::move(recording)) co_return std::unexpected(std::move(*later));
  } else {
    transcript = outcome->text;
    auto recording = record_transcript(fm, *outcome, in, effective, started, path);
    co_await std::move(recording);
  }
  auto writing = write_outcome(item, fm, transcript, path);
  if (auto failed = co_await std::move(writing)) co_return std::unexpected(std::move(*failed));
  TV_INFO(kLog, "File written for {}, returning status={} for UI event", path, asset_debug(fm.status));

  // lock_note set the audio to Processing, so Done here can come just from record_transcript in
  // this run.
  const bool transcribed = fm.audio_status == models::AudioStatus::Done;
  if (transcribed) {
    // Follows the final write, so the recording is not deleted while the words exist in memory
    // alone. A failed write has already returned above.
    auto deleting = auto_delete_recording(item, fm, in, transcript);
    co_await std::move(deleting);
  }
  // Built after the deletion step, which may change fm, and before tidy_up, which takes its words
  // from the record and may delete the note.
  AssetStatusUpdate record = completed_event(item, fm, transcript, path);
  if (transcribed) {
    auto tidying = tidy_up(item, fm, in, record.partial_text);
    co_await std::move(tidying);
  }
  co_return record;
}

}  // namespace tavrin::workers
