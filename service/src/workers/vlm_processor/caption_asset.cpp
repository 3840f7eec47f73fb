/*
 * Takes one asset note from pending to captioned: reads it, checks that the backend has the model,
 * writes a lock into it, gets the image, asks the model, and writes the note again with the
 * caption. The frontmatter is parsed once and travels through the steps as `fm`, and each later
 * write puts that copy into the note. Refusals before the lock is written leave the file as it
 * was; after it, the failure helpers clear the lock in `fm` and save it before they return the
 * error. Library fetches run on the blocking pool and race a timer, with `FetchHandover` as the
 * state both sides share.
 */
#include "workers/vlm_processor/caption_asset.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include <mutex>

#include "base/log.h"
#include "integrations/ollama/model_names.h"
#include "integrations/other_editions/swiftlm/model_files.h"
#include "integrations/photos/cloud_id_lookup.h"
#include "integrations/photos/photo_library.h"
#include "services/config_service.h"
#include "services/markdown_service/photo_file_facts.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/park.h"
#include "utils/async/runtime.h"
#include "utils/base64.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "workers/vlm_processor/caption_image.h"
#include "workers/whisper_processor/asset_lock.h"
#include "workers/whisper_processor/note_writers.h"

namespace tavrin::workers {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using models::AssetFrontmatter;
using models::VisualStatus;

namespace {

constexpr std::string_view kLog = "tavrin::workers::vlm_processor";
constexpr std::string_view kVideoPrompt =
    "Describe this video in one detailed sentence. Include what you see, the setting, and any notable "
    "details.";
constexpr std::string_view kPhotoPrompt =
    "Describe this photo in one detailed sentence. Include what you see, the setting, and any notable "
    "details.";
// Stands in the body of a video whose `transcription` is unset or empty.
constexpr std::string_view kPendingTranscript = "*Pending transcription...*";
constexpr std::int64_t kBackOffSeconds = 30 * 60;

using StepResult = Result<CaptionStatusUpdate>;

// False without a lock and false for a stale one. The job asks this twice: a "processing" note
// without a live lock is taken over, and a pending note with one is refused as busy.
bool live_lock(const AssetFrontmatter& fm) {
  return fm.lock && !asset_lock_is_stale(fm);
}

timefmt::Instant back_off_until() {
  timefmt::Instant t = timefmt::now();
  t.seconds += kBackOffSeconds;
  return t;
}

// Writes what the note now records and answers `error`, or the write's own error.
asio::awaitable<StepResult> write_then_fail(const fs::path& note, const AssetFrontmatter& fm, Error error) {
  // The write's error wins over `error`, because after a failed write the note does not hold the
  // state that `error` goes with.
  if (auto written = co_await update_asset_frontmatter(note, fm); !written)
    co_return fail(std::move(written.error()));
  co_return fail(std::move(error));
}

// A failure the note keeps: "failed", the reason, and our lock gone.
asio::awaitable<StepResult> record_failure(const fs::path& note, AssetFrontmatter fm,
                                           std::string caption_error, std::string error,
                                           ErrorKind kind = ErrorKind::other) {
  // `fm` is this function's own copy, so the caller's stays as it was. Only the visual side and
  // the lock change; `status` is written as the caller had it.
  fm.visual_status = VisualStatus::Failed;
  fm.caption_error = std::move(caption_error);
  fm.lock.reset();
  co_return co_await write_then_fail(note, fm, Error(kind, std::move(error)));
}

// A failure that may pass: back to "pending", tried again in 30 minutes.
asio::awaitable<StepResult> record_back_off(const fs::path& note, AssetFrontmatter fm,
                                            std::string caption_error, std::string error) {
  fm.visual_status = VisualStatus::Pending;
  fm.caption_error = std::move(caption_error);
  // With a clock at second 1000 the note says not before second 2800, which is 1000 + 30 * 60.
  fm.caption_retry_after = back_off_until();
  fm.lock.reset();
  co_return co_await write_then_fail(note, fm, Error(std::move(error)));
}

// Whether the backend has the model; an error is the job's answer (nothing written).
asio::awaitable<Result<>> check_model(const integrations::VlmClient& client, const std::string& model,
                                      const fs::path& note) {
  // Three answers are possible: an error means the backend was not reached, an empty optional
  // means the backend keeps no list, and a list is searched for the model. The job calls this
  // before it locks the note, so a refusal here needs no clean-up.
  auto listed = co_await integrations::vlm_list_models(client);
  if (!listed) {
    TV_WARN(kLog, "VLM ({}): Cannot reach backend to check model availability: {}. Skipping.", client.name(),
            listed.error().to_string());
    co_return fail(ErrorKind::unavailable,
                   fmt::format("{} not available — will retry automatically", client.name()));
  }
  const std::string still_downloading =
      fmt::format("Vision model '{}' still downloading — will retry automatically", model);
  // A lambda, so that the config is loaded only on the paths that need the answer and not when the
  // model is present. A config that cannot be loaded counts as no consent.
  const auto consent = [] {
    auto config = utils::run_blocking(services::load_app_config);
    return config && config->vlm_model_pull_consent;
  };
  if (!*listed) {  // SwiftLM: no list, only the files on disk
    if (integrations::swiftlm::mlx_model_config_exists(model)) {
      TV_DEBUG(kLog, "VLM ({}): model cached, relying on lazy pull for future updates", client.name());
      co_return Result<>{};
    }
    // Consent is only logged on this path; no pull is started from here.
    TV_WARN(kLog, "VLM (swiftlm): model '{}' not cached locally (consent={}). Skipping asset {}.", model,
            consent(), services::path_text(note));
    co_return fail(ErrorKind::unavailable, still_downloading);
  }
  // The match is looser than plain equality: "llava" is found when the list has "llava:latest",
  // but "llava:13b" is not found when it has "llava:7b".
  if (integrations::ollama::model_is_listed(**listed, model)) co_return Result<>{};
  TV_WARN(kLog, "VLM: Vision model '{}' not yet downloaded. Skipping asset {}. Available models: {}", model,
          services::path_text(note), **listed);
  // The pull runs on the runtime's io context and nobody waits for it here. This attempt still
  // ends as unavailable, and a later one passes once the model is listed. Without a current
  // runtime no pull is started.
  if (consent()) {
    if (auto* runtime = utils::Runtime::current())
      integrations::spawn_vlm_model_pull(client, model, runtime->io());
  }
  co_return fail(ErrorKind::unavailable, still_downloading);
}

// `answer` counts only for `answered`, where it may still hold the library's own error;
// `task_error` counts only for `task_failed`, when the fetch threw. The default kind is
// `timed_out`, so an outcome that nobody filled in reads as a timeout.
struct FetchOutcome {
  enum class Kind { answered, timed_out, task_failed } kind = Kind::timed_out;
  Result<std::string> answer;
  std::string task_error;
};

// What the fetch on the blocking pool hands back, and the parked wait for it.
struct FetchHandover {
  // Guards both fields below. A wake-up is stored only while there is no outcome, and delivering
  // the outcome takes the wake-up out, so the two are not set together once the lock is free.
  std::mutex mu;
  std::optional<FetchOutcome> outcome;
  std::optional<utils::Wakeup> wake;

  // Stores the outcome and takes the parked wake-up in one locked step, then calls it after
  // unlocking, since the woken side locks `mu` to read the outcome. If nobody waits yet, the
  // stored outcome is enough: `on_delivered` will find it.
  void deliver(FetchOutcome got) {
    std::optional<utils::Wakeup> ready;
    {
      std::lock_guard lock(mu);
      outcome = std::move(got);
      ready.swap(wake);
    }
    if (ready && *ready) (*ready)();
  }
  // Looks for the outcome and stores the wake-up under the same lock, so a delivery cannot slip in
  // between and leave the waiter asleep. If the outcome is already there, the waiter is woken at
  // once, outside the lock.
  void on_delivered(utils::Wakeup w) {
    {
      std::lock_guard lock(mu);
      if (!outcome) {
        wake.emplace(std::move(w));
        return;
      }
    }
    w();
  }
  // True when the wake-up was still stored and is now withdrawn, so `deliver` will find none to
  // call. False when there is none to withdraw, for example because `deliver` has already taken
  // it.
  bool cancel_wait() {
    std::lock_guard lock(mu);
    if (!wake) return false;
    wake.reset();
    return true;
  }
};

// Ends once the fetch has answered, however soon; a cancelled wait throws operation_aborted, as
// the race expects. The hooks hold a plain pointer (g++ 12 destroys the hook temporaries of
// `co_await park(...)` twice, so they must own nothing).
asio::awaitable<void> fetch_delivered(FetchHandover& handover) {
  FetchHandover* held = &handover;
  bool woken = co_await utils::park([&held](utils::Wakeup wake) { held->on_delivered(std::move(wake)); },
                                    [&held] { return held->cancel_wait(); });
  if (!woken) throw boost::system::system_error(asio::error::operation_aborted);
}

// Runs the library fetch on the blocking pool and waits at most the library's limit. A late
// answer is dropped; the blocking call itself is not interrupted. An answer that comes before
// the wait has begun ends it at once (a cancelled timer would not: it waited out the limit).
asio::awaitable<FetchOutcome> fetch_with_limit(const CaptionPhotoLibrary& library, const std::string& uuid) {
  using namespace asio::experimental::awaitable_operators;
  // Shared with the posted task, because the task may finish after the limit, when this coroutine
  // has returned. For the same reason the task keeps its own copies of the fetch function and the
  // uuid instead of references to the caller's.
  auto handover = std::make_shared<FetchHandover>();
  asio::post(utils::blocking_pool(), [handover, fetch = library.fetch_image, uuid] {
    FetchOutcome got;
    try {
      got.answer = fetch(uuid);
      got.kind = FetchOutcome::Kind::answered;
    } catch (const std::exception& e) {
      // An exception becomes an outcome too; otherwise the waiter would sit out the whole limit
      // and report a timeout instead of the real cause.
      got.kind = FetchOutcome::Kind::task_failed;
      got.task_error = e.what();
    }
    handover->deliver(std::move(got));
  });
  asio::steady_timer deadline(co_await asio::this_coro::executor, library.fetch_limit);
  // The first side to finish cancels the other. Which one won is not looked at: the outcome below
  // decides, so an answer that arrives just as the timer fires is still used.
  co_await (fetch_delivered(*handover) || deadline.async_wait(asio::use_awaitable));
  std::lock_guard lock(handover->mu);
  if (handover->outcome) co_return std::move(*handover->outcome);
  // Nothing was delivered, and a default outcome means `timed_out`.
  co_return FetchOutcome{};
}

// Step "photo library": the image bytes, or the job's answer after the note was updated.
asio::awaitable<std::optional<StepResult>> fetch_library_image(const fs::path& note, AssetFrontmatter& fm,
                                                               const CaptionPhotoLibrary& library,
                                                               std::string& bytes) {
  // The cloud identifier is tried first and the stored uuid is the fallback: with a cloud id that
  // resolves to nothing and `photo_uuid` ABC, ABC is fetched. The resolved uuid is used for this
  // fetch and is not put into `fm`.
  std::optional<std::string> uuid;
  if (fm.cloud_identifier) uuid = co_await library.resolve_cloud_id(*fm.cloud_identifier);
  if (!uuid) uuid = fm.photo_uuid;
  if (!uuid)
    co_return co_await record_failure(note, fm,
                                      "No usable photo identifier (no cloud_identifier and no photo_uuid)",
                                      "No usable photo identifier");

  const std::string note_text = services::path_text(note);
  FetchOutcome got = co_await fetch_with_limit(library, *uuid);
  if (got.kind == FetchOutcome::Kind::timed_out) {
    TV_WARN(kLog, "Timeout fetching high-res image for {} — backing off 30 min", note_text);
    co_return co_await record_back_off(note, fm, "Timeout fetching image (may be in iCloud)",
                                       "Timeout fetching image");
  }
  if (got.kind == FetchOutcome::Kind::task_failed) {
    TV_ERROR(kLog, "Task error fetching high-res image for {}: {}", note_text, got.task_error);
    const std::string text = "Task error: " + got.task_error;
    co_return co_await record_failure(note, fm, text, text);
  }
  // nullopt tells the caller to go on with `bytes`. An empty answer passes here as well; the
  // caller checks for it, so that local and library images share one test.
  if (got.answer) {
    bytes = std::move(*got.answer);
    co_return std::nullopt;
  }
  const std::string error = got.answer.error().to_string();
  // The kind decides, not the wording. This test comes before the transient one, and whatever
  // matches neither is recorded as failed.
  if (got.answer.error().is(ErrorKind::not_found)) {
    if (fm.cloud_identifier)
      TV_INFO(kLog, "Photo {} not in library (cloud-resolved UUID also missing), marking NotApplicable",
              *uuid);
    else
      TV_INFO(kLog, "Photo {} not in library (orphaned UUID, no cloud_id), marking NotApplicable", *uuid);
    // A photo that is gone has nothing left to describe or to hear, so both sides become not
    // applicable and the asset as a whole is done. The job still returns an error, so the caller
    // does not take the note for a captioned one.
    fm.visual_status = VisualStatus::NotApplicable;
    fm.audio_status = models::AudioStatus::NotApplicable;
    fm.caption_error.reset();
    fm.status = models::AssetStatus::Done;
    fm.lock.reset();
    co_return co_await write_then_fail(note, fm, Error("Photo not in library"));
  }
  if (integrations::photos::is_transient_photo_error(got.answer.error())) {
    TV_WARN(kLog, "Transient PhotoKit failure for {}: {} — backing off 30 min", note_text, error);
    co_return co_await record_back_off(note, fm, "Transient: " + error, "Transient PhotoKit error: " + error);
  }
  TV_ERROR(kLog, "Failed to fetch high-res image for {}: {}", note_text, error);
  // The image could not be had; the note records why, and the job may be tried again later.
  const std::string text = "Failed to fetch image: " + error;
  co_return co_await record_failure(note, fm, text, text, ErrorKind::unavailable);
}

// An asset without an audio status is not finished: an empty optional equals none of the three
// values.
bool side_finished(const std::optional<models::AudioStatus>& a) {
  using models::AudioStatus;
  return a == AudioStatus::Done || a == AudioStatus::NotApplicable || a == AudioStatus::Cancelled;
}

// Any kind other than "video" gets the photo body. The result replaces the note's old body and
// ends without a newline.
std::string caption_body(const AssetFrontmatter& fm, std::string_view kind, std::string_view image,
                         std::string_view caption) {
  if (kind == "video") {
    // A transcript the speech worker already wrote stays; only a video not yet heard waits.
    const bool heard = fm.transcription && !fm.transcription->empty();
    return fmt::format(
        "# Video Memory\n\n![Video]({})\n\n## Visual Description\n\n{}\n\n## Audio Transcription\n\n{}",
        image, caption, heard ? std::string_view(*fm.transcription) : kPendingTranscript);
  }
  return fmt::format("# Photo Memory\n\n![Photo]({})\n\n{}", image, caption);
}

// Unlike `update_asset_frontmatter`, this replaces the body too. The YAML is built first, so a
// frontmatter that cannot be written out leaves the file alone.
asio::awaitable<Result<>> write_whole_note(const fs::path& note, const AssetFrontmatter& fm,
                                           std::string body) {
  auto yaml = models::asset_frontmatter_to_yaml(fm);
  if (!yaml) co_return fail(std::move(yaml.error()));
  // The closing "---" follows the YAML directly, so the YAML text has to end with a newline.
  std::string text = fmt::format("---\n{}---\n{}", *yaml, body);
  // Capturing by reference works because the coroutine stays suspended, with its locals alive,
  // until the blocking task is done. The write lock is held for the rewrite only.
  co_return co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
    utils::NoteWriteLock lock(note);
    return utils::atomic_rewrite_file_blocking(note, text);
  });
}

}  // namespace

CaptionPhotoLibrary system_caption_photo_library() {
  CaptionPhotoLibrary library;
  library.fetch_image = integrations::photos::read_photo_here;
  // A status without a modification date is turned into an error, so the caller has one failure to
  // handle instead of two.
  library.fetch_modification_date = [](const std::string& uuid) -> Result<std::string> {
    auto status = integrations::photos::photo_status_here(uuid);
    if (!status) return fail(std::move(status.error()));
    if (!status->modification_date) return fail("the photo library gives no modification date");
    return *status->modification_date;
  };
  library.resolve_cloud_id = integrations::photos::resolve_photo_cloud_id;
  return library;
}

// The parameters are values because an awaitable starts when it is awaited, by which time a
// caller's temporaries may be gone.
asio::awaitable<Result<>> update_asset_frontmatter(fs::path note_path, AssetFrontmatter frontmatter) {
  co_return co_await write_note_frontmatter(std::move(note_path), std::move(frontmatter));
}

asio::awaitable<StepResult> process_visual_asset(fs::path note, std::string model,
                                                 integrations::VlmClient client, WorkerEventFn events,
                                                 CaptionPhotoLibrary library) {
  const std::string note_text = services::path_text(note);

  // 1. Read.
  auto text = co_await utils::spawn_blocking_and_wait([&] { return utils::file_io::read_utf8_text(note); });
  if (!text) co_return fail(std::move(text.error()));
  auto parsed = utils::parse_asset_note(*text);
  if (!parsed) co_return fail(std::move(parsed.error()));
  AssetFrontmatter fm = std::move(*parsed);

  // 2. Only a pending note, or one whose worker is gone.
  if (fm.visual_status == VisualStatus::Processing && !live_lock(fm)) {
    // The takeover changes only `fm`, and step 4 puts it on disk. If the model check fails before
    // that, the file still says "processing" and the next attempt takes it over again.
    TV_INFO(kLog, "VLM: {} was left processing by a process that is gone; describing it now", note_text);
    fm.lock.reset();
    fm.visual_status = VisualStatus::Pending;
  }
  // A note without any visual status, such as a voice memo, is refused here as well, since an
  // empty optional differs from `Pending`.
  if (fm.visual_status != VisualStatus::Pending) {
    TV_DEBUG(kLog, "VLM: Skipping {} — no longer pending on disk (status: {})", note_text,
             fm.visual_status ? status_variant_text(*fm.visual_status) : std::string("none"));
    co_return fail(ErrorKind::superseded, "Asset no longer pending");
  }

  // 3. The model, before the note changes.
  if (auto ready = co_await check_model(client, model, note); !ready)
    co_return fail(std::move(ready.error()));

  // 4. Lock.
  if (live_lock(fm)) {
    // This comes after the model check, so a locked note whose model is absent is answered as
    // unavailable, not busy.
    TV_DEBUG(kLog, "VLM: Skipping {} — locked by another process", note_text);
    co_return fail(ErrorKind::busy, "Asset is locked");
  }
  // Replaces a stale lock if there was one. From the write below on, other processes see the note
  // as taken, so later exits have to write it back without the lock.
  fm.lock = make_asset_lock_value();
  fm.status = models::AssetStatus::Processing;
  fm.visual_status = VisualStatus::Processing;
  if (auto locked = co_await update_asset_frontmatter(note, fm); !locked)
    co_return fail(std::move(locked.error()));

  // 5. Announce.
  const std::string kind = caption_media_kind(fm);
  // Sent after the lock is on disk, so a listener that reads the note finds the state the event
  // names. `events` may be empty. The final state is not announced here but returned.
  if (events)
    events("asset-status-updated", nlohmann::json(caption_status_json(caption_status_of(note_text, fm))));
  TV_INFO(kLog, "Acquired lock and starting VLM processing for {}: {}", note_text, *fm.lock);

  // 6-8. The image.
  std::string bytes;
  // Either library identifier sends the job to the photo library, even when the note also has a
  // `source_file`.
  if (!fm.photo_uuid && !fm.cloud_identifier) {
    auto local = co_await utils::spawn_blocking_and_wait([&] { return read_local_caption_image(fm, kind); });
    if (!local) {
      // Any unreadable source ends the attempt as a failure, so our own lock never outlives it.
      std::string error = local.error().to_string();
      co_return co_await record_failure(note, fm, error, error);
    }
    bytes = std::move(*local);
  } else if (auto answered = co_await fetch_library_image(note, fm, library, bytes)) {
    // The helper has already written the note, so its answer is passed on as it is.
    co_return std::move(*answered);
  }

  // 9. Empty image.
  if (bytes.empty()) {
    TV_ERROR(kLog, "No high-res image available for {}", fm.photo_uuid.value_or("media"));
    co_return co_await record_failure(note, fm, "No high-res image available for captioning",
                                      "No high-res image available");
  }

  // The photo file's own facts (place, offset, people, live video, origin) fill what the note
  // does not say yet; the bytes read above are the file's unless they were converted from HEIC.
  if (kind == "photo" && !fm.photo_uuid && !fm.cloud_identifier && fm.source_file) {
    // `held` is a view into `bytes` and is used up before they are cleared below. For "cat.jpg" it
    // spares a second read; for a HEIC source it stays empty, because `bytes` is then the
    // converted picture. What is found goes to disk with the next write, even if that write
    // records a failure.
    const fs::path source(*fm.source_file);
    std::optional<std::string_view> held;
    if (!is_heic_path(*fm.source_file)) held = bytes;
    auto facts = utils::run_blocking([&] { return services::collect_file_photo_facts(source, held); });
    services::merge_file_facts_into_frontmatter(fm, facts);
  }

  // 10. Hash and encode, the bytes as they are.
  const std::string hash = utils::xxh3_hex(bytes);
  TV_DEBUG(kLog, "Computed image xxhash for {}: {}", note_text, hash);
  const std::string image = utils::base64_encode(bytes);
  bytes.clear();

  // 11. Describe.
  const std::string prompt(kind == "video" ? kVideoPrompt : kPhotoPrompt);
  auto described = co_await integrations::vlm_describe_image(client, model, image, prompt);
  if (!described) {
    if (is_connection_failure(described.error())) {
      TV_WARN(kLog, "VLM: Ollama unreachable for {} (model may still be downloading): {}", note_text,
              described.error().to_string());
      // The image is not at fault, so the note goes back to pending without a retry time, and an
      // earlier `caption_error` stays.
      fm.lock.reset();
      fm.visual_status = VisualStatus::Pending;
      fm.status = models::AssetStatus::Pending;
      // SwiftLM is started on demand, so not reaching it means it is not up yet.
      if (client.name() == "swiftlm") described.error().set_kind(ErrorKind::unavailable);
      co_return co_await write_then_fail(note, fm, std::move(described.error()));
    }
    TV_ERROR(kLog, "Failed to generate caption for {}: {}", note_text, described.error().to_string());
    fm.visual_status = VisualStatus::Failed;
    // The note gets the text with a prefix, while the caller gets the backend's own error and
    // kind. The text has to be built before the error is moved out below.
    fm.caption_error = "Failed to generate caption: " + described.error().to_string();
    fm.lock.reset();
    co_return co_await write_then_fail(note, fm, std::move(described.error()));
  }

  // 12. Record the caption.
  TV_INFO(kLog, "Generated caption for {}: {}", note_text, *described);
  // From here on only `fm` changes; the caption, the final states and the cleared lock reach the
  // note together in the one write at the end.
  fm.caption = *described;
  fm.captioned_at = timefmt::now();
  fm.visual_status = VisualStatus::Done;
  fm.caption_model = model;
  fm.source_file_xxhash = hash;
  fm.caption_error.reset();
  fm.caption_retry_after.reset();
  if (fm.photo_uuid) {
    const std::string& uuid = *fm.photo_uuid;
    // A date that cannot be had is logged and does not cost the caption; the note then keeps the
    // date it had.
    auto date =
        co_await utils::spawn_blocking_and_wait([&] { return library.fetch_modification_date(uuid); });
    if (date)
      fm.photo_modification_date = std::move(*date);
    else
      TV_DEBUG(kLog, "Could not fetch modificationDate for {}: {}", *fm.photo_uuid, date.error().to_string());
  }
  fm.lock.reset();

  // The link in the body follows the uuid first and the file path second, the same preference as
  // for the image.
  std::string reference;
  if (fm.photo_uuid)
    reference = utils::run_blocking([&] { return integrations::photos::photo_url_for_uuid(*fm.photo_uuid); });
  else if (fm.source_file)
    reference = integrations::photos::file_url_for_path(*fm.source_file);
  else
    co_return fail("Asset has neither photo_uuid nor source_file");

  // With audio still pending, the asset keeps the "processing" that step 4 set, although its
  // visual side is done.
  if (side_finished(fm.audio_status)) fm.status = models::AssetStatus::Done;

  if (auto written = co_await write_whole_note(note, fm, caption_body(fm, kind, reference, *fm.caption));
      !written)
    co_return fail(std::move(written.error()));
  TV_INFO(kLog, "Successfully processed visual asset: {}", note_text);
  co_return caption_status_of(note_text, fm);
}

}  // namespace tavrin::workers
