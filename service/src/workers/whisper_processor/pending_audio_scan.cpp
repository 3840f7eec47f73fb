/*
 * Finds the notes whose audio still needs a transcription, and puts notes left by a stopped worker
 * back to pending. A scan first asks the registry index, then either re-checks the returned rows
 * on disk or, without a usable index, walks the active identity's folders. Both routes share the
 * same two per-note checks and tally their verdicts for a log summary. The index route keeps the
 * order of the rows, while the walk has to sort its finds by queue rank and date. The asynchronous
 * functions hand the file work to the blocking bridge and turn its failures into an empty or
 * not-pending answer.
 */
#include "workers/whisper_processor/pending_audio_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "codec/describe.h"
#include "decisions/money_round/log_throttle.h"
#include "models/asset_frontmatter.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/blocking_bridge.h"
#include "utils/dated_paths.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/gpu_scheduler.h"
#include "workers/whisper_processor/asset_lock.h"
#include "workers/whisper_processor/note_files.h"

namespace tavrin::workers {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::workers::whisper_processor";
constexpr std::string_view kThrottleKey = "whisper.scan";
// Sort date of last resort for a note that yields no time. It has the same text form as the real
// dates, so both can be compared alike.
constexpr std::string_view kEpochStart = "1970-01-01T00:00:00Z";

// Follows symbolic links, so a dangling link counts as absent. So does a path that cannot be
// examined, for instance for lack of permission.
bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string file_name_text(const fs::path& p) {
  return services::path_text(p.filename());
}

// Fills the item by position, so the three flags must stay in the order PendingAudioItem declares
// them; swapped ones would still compile. The capture time stays empty here, and only the index
// route sets it afterwards.
PendingCheck pending(const fs::path& note_path, bool is_video, bool app_recorded, bool service_made,
                     std::string sort_date) {
  return {PendingVerdict::Pending,
          {std::nullopt, note_path, is_video, app_recorded, service_made},
          std::move(sort_date)};
}

// A memo that names no source gives false, just like one from Apple Voice Memos; a cli_imported
// memo gives true.
bool made_by_service(const std::optional<models::VoiceSource>& source) {
  return source && *source != models::VoiceSource::AppleVoiceMemos;
}

PendingCheck verdict(PendingVerdict v) {
  return {v, {}, {}};
}

// A lock that stops the scan: present, and its holder still there.
bool live_lock(const models::AssetFrontmatter& fm) {
  return fm.lock && !asset_lock_is_stale(fm);
}

void log_summary_throttled(const std::string& text) {
  if (decisions::log_throttle_allows(kThrottleKey, text)) TV_INFO(kLog, "{}", text);
}

std::string paths_text(const std::vector<fs::path>& dirs) {
  std::vector<std::string> texts;
  texts.reserve(dirs.size());
  for (const auto& d : dirs) texts.push_back(services::path_text(d));
  return fmt::format("{}", texts);
}

// The rows the index holds, checked on disk; row order is kept.
std::vector<PendingAudioItem> verify_index_rows(const std::vector<services::QueuedItem>& rows,
                                                const fs::path& registry_folder) {
  TV_DEBUG(kLog, "Whisper processor: Registry index found {} candidates, verifying on disk...", rows.size());
  // Loaded once, so that one scan judges all its rows against the same identity.
  const auto identity_folder = services::load_current_identity_folder();
  std::vector<PendingAudioItem> items;
  std::size_t not_pending = 0, locked = 0, inaccessible = 0, missing = 0;
  for (const auto& row : rows) {
    const fs::path note = row.file_path;
    // Rows of another identity are dropped without being counted, so the figures in the summary
    // can add up to less than the candidates. When no identity folder is known, the filter is off
    // and all rows go on to the check.
    if (identity_folder && !utils::path_in_identity_folder(note, registry_folder, identity_folder)) continue;
    // Tested before the check, which would report a vanished note as merely not pending.
    if (!has_metadata(note)) {
      ++missing;
      continue;
    }
    // Stands for a row whose type is neither video nor voice memo.
    PendingCheck check = verdict(PendingVerdict::NotPending);
    if (row.item_type == "video")
      check = check_pending_video_blocking(note);
    else if (row.item_type == "voice_memo")
      check = check_pending_voice_memo_blocking(note);
    switch (check.verdict) {
      case PendingVerdict::Pending:
        // The checks read only the note and leave this empty; the row supplies the indexed time.
        check.item.captured_at = row.captured_at;
        items.push_back(std::move(check.item));
        break;
      case PendingVerdict::Locked:
        ++locked;
        break;
      case PendingVerdict::Inaccessible:
        ++inaccessible;
        break;
      case PendingVerdict::NotPending:
        ++not_pending;
        break;
    }
  }
  const auto videos = static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const auto& i) { return i.is_video; }));
  log_summary_throttled(fmt::format(
      "Whisper scan (via index): {} candidates => {} pending ({} voice, {} video), {} not pending, {} "
      "locked, "
      "{} inaccessible, {} missing",
      rows.size(), items.size(), items.size() - videos, videos, not_pending, locked, inaccessible, missing));
  return items;
}

// Collects the verdicts of the walk across its three groups of folders. The sort date travels
// beside the item because the item itself has no field for it.
struct WalkTally {
  std::vector<std::pair<PendingAudioItem, std::string>> found;  // with its sort date
  std::size_t already_done = 0, locked = 0, inaccessible = 0;
  void add(PendingCheck check) {
    switch (check.verdict) {
      case PendingVerdict::Pending:
        found.emplace_back(std::move(check.item), std::move(check.sort_date));
        break;
      case PendingVerdict::Locked:
        ++locked;
        break;
      case PendingVerdict::Inaccessible:
        ++inaccessible;
        break;
      case PendingVerdict::NotPending:
        // Also takes in notes that failed, have no audio status, are being worked on or could not
        // be read, as the checks give them all this verdict.
        ++already_done;
        break;
    }
  }
};

// The notes of each folder, in listing order; a folder that cannot be listed is skipped with a
// warning. Adds the number of notes to `count`.
template <class Check>
void walk_folders(const std::vector<fs::path>& dirs, std::size_t& count, Check&& check) {
  for (const auto& dir : dirs) {
    auto notes = services::list_markdown_files(dir);
    if (!notes) {
      TV_WARN(kLog, "Failed to scan {}: {}", services::path_text(dir), notes.error().to_string());
      continue;
    }
    // Adds to the caller's total and does not reset it, so two calls can share one counter, as the
    // voice and media walks do.
    count += notes->size();
    for (const auto& note : *notes) check(note);
  }
}

// Gathers voice, media and photo notes in that order, logs the totals, sorts, and only then
// applies `service_made_only`. The logged numbers therefore include items that the caller does not
// get back.
std::vector<PendingAudioItem> walk_identity_folders(const fs::path& registry_folder, bool service_made_only) {
  TV_WARN(kLog, "Whisper: Registry index unavailable, falling back to full file scan");
  WalkTally tally;
  std::size_t voice_md = 0, photo_md = 0;

  const auto voice_dirs = services::current_identity_voice_dirs(registry_folder);
  TV_INFO(kLog, "Whisper scanning {} voice directories (current account only): {}", voice_dirs.size(),
          paths_text(voice_dirs));
  if (voice_dirs.empty())
    TV_WARN(kLog, "Whisper: No voice directories found for current account in registry path: {}",
            services::path_text(registry_folder));
  walk_folders(voice_dirs, voice_md,
               [&](const fs::path& note) { tally.add(check_pending_voice_memo_blocking(note)); });

  const auto media_dirs = services::current_identity_media_dirs(registry_folder);
  TV_DEBUG(kLog, "Whisper scanning {} media directories (current account only): {}", media_dirs.size(),
           paths_text(media_dirs));
  // Media notes count as voice notes in the summary. The video check runs only after a NotPending
  // from the voice check, so a Locked or Inaccessible verdict stands.
  walk_folders(media_dirs, voice_md, [&](const fs::path& note) {
    PendingCheck check = check_pending_voice_memo_blocking(note);
    if (check.verdict == PendingVerdict::NotPending) check = check_pending_video_blocking(note);
    // What the Media folder holds is the service's find, never the Voice Memos source's.
    check.item.service_made = true;
    tally.add(std::move(check));
  });
  // Must be read before the photo walk: the summary takes everything found later as video. With 9
  // found in all and 7 at this point, it reports 2 videos.
  const std::size_t voice_found = tally.found.size();

  const auto photo_dirs = services::current_identity_photo_dirs(registry_folder);
  TV_DEBUG(kLog, "Whisper scanning {} photo directories (current account only): {}", photo_dirs.size(),
           paths_text(photo_dirs));
  walk_folders(photo_dirs, photo_md,
               [&](const fs::path& note) { tally.add(check_pending_video_blocking(note)); });

  TV_INFO(
      kLog,
      "Whisper scan (file scan fallback): {} voice .md, {} photo .md => {} pending ({} voice, {} video), {} "
      "already done, {} locked, {} inaccessible",
      voice_md, photo_md, tally.found.size(), voice_found, tally.found.size() - voice_found,
      tally.already_done, tally.locked, tally.inaccessible);

  // The sort moves these small keys and leaves `tally.found` in place, so each index stays valid
  // for looking up the sort date. The rank is worked out once per item instead of in each
  // comparison.
  struct Keyed {
    int rank;
    std::size_t index;
  };
  std::vector<Keyed> order;
  order.reserve(tally.found.size());
  for (std::size_t i = 0; i < tally.found.size(); ++i) {
    const auto& item = tally.found[i].first;
    order.push_back(
        {gpu_visual_queue_rank(services::path_text(item.note_path), item.is_video, item.app_recorded), i});
  }
  // Stable, so items that compare equal keep the order of the walk: voice, then media, then
  // photos.
  std::stable_sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
    return speech_candidate_before({a.rank, tally.found[a.index].second},
                                   {b.rank, tally.found[b.index].second});
  });
  std::vector<PendingAudioItem> items;
  items.reserve(order.size());
  for (const auto& k : order) {
    // Items can be moved out only now, because the ranks and the comparisons above read from
    // `tally.found`.
    auto& item = tally.found[k.index].first;
    if (service_made_only && !item.service_made) continue;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Reads the note afresh on each call. Pending with a live lock is Locked, while processing with a
// live lock is NotPending, as its holder is at work on it. Processing without a live lock counts
// as pending again. An unreadable or unparsable note is NotPending and, unlike in the voice check,
// leaves no log line.
PendingCheck check_pending_video_blocking(const fs::path& note_path) {
  auto text = utils::file_io::read_utf8_text(note_path);
  if (!text) return verdict(PendingVerdict::NotPending);
  auto fm = utils::parse_asset_note(*text);
  if (!fm) return verdict(PendingVerdict::NotPending);
  if (fm->audio_status == models::AudioStatus::Pending) {
    if (live_lock(*fm)) return verdict(PendingVerdict::Locked);
  } else if (fm->audio_status == models::AudioStatus::Processing) {
    if (live_lock(*fm)) return verdict(PendingVerdict::NotPending);
    TV_INFO(kLog, "Whisper: Retrying stuck Processing video {} (stale/missing lock)",
            services::path_text(note_path));
  } else {
    return verdict(PendingVerdict::NotPending);
  }
  // A video is never of the Voice Memos source, so that switch never holds it back.
  return pending(note_path, true, false, true,
                 fm->captured_at.value_or(fm->md_created_at.value_or(std::string(kEpochStart))));
}

// Decides from the audio status and the lock first, and looks for the recording only if the note
// is otherwise ready. A note with a dead lock can therefore be Pending while the lock is still
// written in it; nothing is changed here.
PendingCheck check_pending_voice_memo_blocking(const fs::path& note_path) {
  auto text = utils::file_io::read_utf8_text(note_path);
  if (!text) {
    TV_DEBUG(kLog, "Whisper: Cannot read {}: {}", services::path_text(note_path), text.error().to_string());
    return verdict(PendingVerdict::NotPending);
  }
  auto fm = utils::parse_asset_note(*text);
  if (!fm) {
    TV_DEBUG(kLog, "Whisper: Cannot parse frontmatter in {}: {}", services::path_text(note_path),
             fm.error().to_string());
    return verdict(PendingVerdict::NotPending);
  }
  const bool live = live_lock(*fm);
  if (fm->audio_status == models::AudioStatus::Pending && live) return verdict(PendingVerdict::Locked);
  // Three cases part here: processing without a live lock goes on, pending goes on as well, and
  // the rest ends as NotPending, including processing under a live lock. A missing status differs
  // from Pending and so ends here too.
  if (fm->audio_status == models::AudioStatus::Processing && !live) {
    TV_INFO(kLog, "Whisper: Retrying stuck Processing voice memo {} (stale/missing lock)",
            file_name_text(note_path));
  } else if (fm->audio_status != models::AudioStatus::Pending) {
    TV_LOG(log::Level::trace, kLog, "Whisper: Voice memo {} not pending, audio_status={}",
           file_name_text(note_path),
           fm->audio_status ? codec::enum_word(*fm->audio_status) : std::string_view("none"));
    return verdict(PendingVerdict::NotPending);
  }
  // Both keys are needed to resolve the path. A note with a source file but no voice source skips
  // the test and stays Pending even if that file does not exist.
  if (fm->source_file && fm->voice_source) {
    const fs::path source = resolve_voice_source_path(*fm->source_file, fm->voice_source);
    if (!has_metadata(source)) {
      TV_DEBUG(kLog, "Voice memo source file not found: {}", services::path_text(source));
      return verdict(PendingVerdict::Inaccessible);
    }
  }
  // The file name is the last source before the epoch: "20240131 154501-AB.md" gives
  // 2024-01-31T15:45:01Z.
  std::string sort_date;
  if (fm->captured_at)
    sort_date = *fm->captured_at;
  else if (fm->md_created_at)
    sort_date = *fm->md_created_at;
  else
    sort_date = capture_time_from_file_name(note_path).value_or(std::string(kEpochStart));
  return pending(note_path, false, fm->voice_source == models::VoiceSource::AppRecorded,
                 made_by_service(fm->voice_source), std::move(sort_date));
}

// False means that nothing needed doing, true that the note was rewritten, and an error that it
// could not be read, parsed or written. A second call after a successful one finds nothing left to
// release.
Result<bool> release_stuck_speech_note_blocking(const fs::path& note_path) {
  auto text = utils::file_io::read_utf8_text(note_path);
  if (!text) return fail(std::move(text.error()));
  auto fm = utils::parse_asset_note(*text);
  if (!fm) return fail(std::move(fm.error()));
  const bool dead_lock = fm->lock && asset_lock_is_stale(*fm);
  // The two conditions overlap but differ. Processing without a lock is stuck only, a done note
  // with a stale lock has only the lock removed, and processing with a stale lock gets both
  // repairs.
  const bool stuck = fm->audio_status == models::AudioStatus::Processing && (!fm->lock || dead_lock);
  if (!dead_lock && !stuck) return false;
  if (dead_lock) fm->lock.reset();
  if (stuck) {
    fm->audio_status = models::AudioStatus::Pending;
    // The overall status follows only if it was processing too; another value is kept.
    if (fm->status == models::AssetStatus::Processing) fm->status = models::AssetStatus::Pending;
  }
  if (auto written = write_note_frontmatter_blocking(note_path, *fm); !written)
    return fail(std::move(written.error()));
  TV_INFO(kLog, "Whisper: released {} left by a stopped worker ({})", services::path_text(note_path),
          stuck ? "back to pending" : "lock removed");
  return true;
}

// Takes the path by value so that the coroutine frame owns it. The lambda refers to it from the
// blocking side, and the frame stays suspended until that work has ended.
boost::asio::awaitable<PendingCheck> check_pending_voice_memo(fs::path note_path) {
  auto r = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<PendingCheck> { return check_pending_voice_memo_blocking(note_path); });
  // A failure of the bridge itself reads as "nothing to do" for this note.
  co_return r ? std::move(*r) : verdict(PendingVerdict::NotPending);
}

boost::asio::awaitable<PendingCheck> check_pending_video(fs::path note_path) {
  auto r = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<PendingCheck> { return check_pending_video_blocking(note_path); });
  co_return r ? std::move(*r) : verdict(PendingVerdict::NotPending);
}

boost::asio::awaitable<std::vector<PendingAudioItem>> find_pending_audio_assets(fs::path registry_folder,
                                                                                RegistryIndexSlot& index,
                                                                                bool service_made_only) {
  // Has three states: empty when no index is open, an error when the query failed, and otherwise
  // the rows. The first two end in the folder walk.
  std::optional<Result<std::vector<services::QueuedItem>>> rows;
  {
    // The read lock lasts to the end of this block, so the slower disk checks below do not hold up
    // a writer of the slot.
    auto slot = co_await index.read();
    if (*slot && **slot) {
      // A shared owner of its own for the index while the query runs on the blocking side.
      std::shared_ptr<services::RegistryIndex> open = **slot;
      rows = co_await utils::spawn_blocking_and_wait(
          [&] { return services::registry_pending_audio_items(*open, service_made_only); });
    }
  }
  if (rows && !*rows) {
    TV_WARN(kLog, "Whisper: Failed to query registry index: {}", rows->error().to_string());
    rows.reset();
  }
  // An index that answers with no rows is taken at its word: there is no walk, so a pending note
  // that was never indexed is not found here.
  if (rows && (*rows)->empty()) {
    log_summary_throttled("Whisper processor: Registry index reports no pending audio assets");
    co_return std::vector<PendingAudioItem>{};
  }
  auto items = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::vector<PendingAudioItem>> {
    // The service-made filter was already applied by the query, which is why only the walk
    // receives the flag.
    if (rows) return verify_index_rows(**rows, registry_folder);
    return walk_identity_folders(registry_folder, service_made_only);
  });
  if (!items) {
    TV_WARN(kLog, "Whisper: pending-audio scan failed: {}", items.error().to_string());
    co_return std::vector<PendingAudioItem>{};
  }
  co_return std::move(*items);
}

}  // namespace tavrin::workers
