#include "daemon/jobs/migration_jobs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/asset_notes/asset_notes.h"
#include "services/config_service.h"
#include "services/legacy/duplicate_cleanup.h"
#include "services/legacy/v4_migration_run.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/transcription_workflow/voice_memo_names.h"
#include "services/vault_layout/identity_folder.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"

namespace tavrin::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::daemon::jobs::migration_jobs";
constexpr std::size_t kBackfillBatch = 500;
constexpr std::size_t kBackfillLines = 30;
constexpr std::uint64_t kRenameEventEvery = 500;
constexpr std::uint64_t kTitleEventEvery = 250;

std::array<std::atomic<bool>, 6> running_flags{};

services::MigrationEventFn bus_sender(const DaemonState& state) {
  return [emitter = state.emitter](std::string_view name, const nlohmann::json& payload) {
    if (emitter) emitter->emit(name, payload);
  };
}

// A note as a plain file of its own: a link is never read through or written over.
bool is_plain_note(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

Result<std::string> read_plain_note(const fs::path& p) {
  if (!is_plain_note(p)) return fail(std::string("not a plain file"));
  return utils::file_io::read_utf8_text(p);
}

// Lines without their line feed and a carriage return before it.
template <class F>
void for_lines(std::string_view text, F&& each) {
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!each(line)) return;
  }
}

// The active identity's photos folder.
Result<fs::path> active_photos_folder() {
  auto config = services::load_app_config();
  if (!config) return fail(std::move(config.error()));
  auto folder = services::load_current_identity_folder();
  if (!folder) return fail("No active identity configured");
  return models::app_config_registry_dir(*config) / *folder / "photos";
}

// ---- cloud identifier backfill ----

void emit_cloud_id_backfill_progress(const services::MigrationEventFn& emit, std::uint64_t processed,
                                     std::uint64_t total, std::uint64_t updated, const std::string& message,
                                     bool done) {
  emit("cloud-id-backfill-progress", {{"done", done},
                                      {"files_processed", processed},
                                      {"files_total", total},
                                      {"files_updated", updated},
                                      {"message", message}});
}

struct PendingNote {
  fs::path path;
  std::string local_identifier;
};

// The note's local identifier when its first 30 lines name one and no cloud identifier.
std::optional<std::string> pending_local_identifier(std::string_view text) {
  std::string local;
  bool has_cloud = false;
  std::size_t seen = 0;
  for_lines(text, [&](std::string_view line) {
    if (line.starts_with("local_identifier: "))
      local = std::string(text::trim(line.substr(18)));
    else if (line.starts_with("cloud_identifier: "))
      has_cloud = true;
    return !has_cloud && ++seen < kBackfillLines;
  });
  if (has_cloud || local.empty()) return std::nullopt;
  return local;
}

Result<std::string> run_cloud_id_backfill(const services::MigrationEventFn& emit) {
  emit_cloud_id_backfill_progress(emit, 0, 0, 0, "Scanning for photo files...", false);
  auto photos = active_photos_folder();
  if (!photos) return fail(std::move(photos.error()));
  auto notes = services::list_markdown_files(*photos);
  if (!notes) return fail(std::move(notes.error()));
  emit_cloud_id_backfill_progress(emit, 0, notes->size(), 0,
                                  fmt::format("Found {} photo files", notes->size()), false);

  std::vector<PendingNote> pending;
  for (const auto& note : *notes) {
    auto text = read_plain_note(note);
    if (!text) continue;
    if (auto local = pending_local_identifier(*text)) pending.push_back({note, std::move(*local)});
  }
  const std::uint64_t total = pending.size();
  emit_cloud_id_backfill_progress(emit, 0, total, 0, fmt::format("{} files need cloud_identifier", total),
                                  false);
  if (total == 0) {
    std::string summary = "All files already have cloud_identifier — nothing to backfill";
    emit_cloud_id_backfill_progress(emit, 0, 0, 0, summary, true);
    return summary;
  }

  // Only a demo identity's identifiers resolve here (each to itself): this platform has no
  // photo library to ask.
  const bool resolves = services::active_demo_dataset().has_value();
  std::uint64_t processed = 0, updated = 0;
  for (std::size_t start = 0; start < pending.size(); start += kBackfillBatch) {
    const std::size_t end = std::min(pending.size(), start + kBackfillBatch);
    for (std::size_t i = start; i < end; ++i) {
      ++processed;
      if (!resolves) continue;
      const PendingNote& entry = pending[i];
      utils::NoteWriteLock lock(entry.path);
      auto text = read_plain_note(entry.path);
      if (!text) continue;
      auto rewritten = services::insert_cloud_identifier_line(*text, entry.local_identifier);
      if (!rewritten) continue;
      if (utils::atomic_rewrite_file_blocking(entry.path, *rewritten)) ++updated;
    }
    emit_cloud_id_backfill_progress(emit, processed, total, updated,
                                    fmt::format("Updated {}/{} files...", updated, total), false);
  }
  std::string summary = fmt::format("Cloud identifier backfill complete: {} files updated", updated);
  emit_cloud_id_backfill_progress(emit, processed, total, updated, summary, true);
  return summary;
}

// ---- cloud identifier rename ----

void emit_cloud_id_rename_progress(const services::MigrationEventFn& emit, std::uint64_t renamed,
                                   std::uint64_t total, const std::string& message, bool done) {
  const std::uint64_t progress = total == 0 ? 0 : renamed * 100 / total;
  emit(
      "cloud-id-rename-progress",
      {{"done", done}, {"message", message}, {"progress", progress}, {"renamed", renamed}, {"total", total}});
}

// The note's cloud identifier: the first "cloud_identifier: " line before any "# " heading,
// blanks and then double quotes trimmed.
std::string note_cloud_identifier(std::string_view text) {
  std::string value;
  for_lines(text, [&](std::string_view line) {
    if (line.starts_with("# ")) return false;
    if (!line.starts_with("cloud_identifier: ")) return true;
    std::string_view v = text::trim(line.substr(18));
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    value = std::string(v);
    return false;
  });
  return value;
}

Result<std::string> run_cloud_id_rename(const services::MigrationEventFn& emit) {
  auto photos = active_photos_folder();
  if (!photos) return fail(std::move(photos.error()));
  std::error_code ec;
  if (!fs::exists(*photos, ec)) return std::string("No photos directory found");
  auto notes = services::list_markdown_files(*photos);
  if (!notes) return fail(std::move(notes.error()));
  const std::uint64_t total = notes->size();
  std::uint64_t examined = 0, renamed = 0, skipped = 0, errors = 0;
  emit_cloud_id_rename_progress(emit, 0, total, fmt::format("Scanning {} photo files...", total), false);
  for (const auto& note : *notes) {
    ++examined;
    const std::string stem = note.stem().string();
    if (!text::is_valid_utf8(stem)) continue;
    if (stem.find('-') == std::string::npos) {
      ++skipped;
      continue;
    }
    auto text = read_plain_note(note);
    if (!text) {
      ++errors;
      continue;
    }
    const std::string value = note_cloud_identifier(*text);
    const std::string new_stem = value.empty() ? std::string() : cloud_id_file_stem(value);
    if (value.empty() || new_stem == stem) {
      ++skipped;
      continue;
    }
    const fs::path target = note.parent_path() / (new_stem + ".md");
    auto collision = [&] {
      TV_WARN(kLog, "Cloud ID rename collision: {} and {} map to same cloud_id hash", note.string(),
              target.string());
      ++errors;
    };
    if (utils::file_io::entry_exists(target)) {
      collision();
      continue;
    }
    // Never over another file: a name taken after the look above still counts as a collision.
    auto moved = utils::rename_new(note, target);
    if (!moved) {
      TV_ERROR(kLog, "Failed to rename {} to {}: {}", note.string(), target.string(),
               moved.error().to_string());
      ++errors;
    } else if (!*moved) {
      collision();
    } else {
      ++renamed;
    }
    if (examined % kRenameEventEvery == 0)
      emit_cloud_id_rename_progress(emit, renamed, total,
                                    fmt::format("Renamed {}/{} files...", renamed, examined), false);
  }
  std::string summary =
      fmt::format("Cloud ID file rename complete: {} renamed, {} skipped, {} errors out of {} total", renamed,
                  skipped, errors, total);
  emit_cloud_id_rename_progress(emit, renamed, total, summary, true);
  TV_INFO(kLog, "{}", summary);
  return summary;
}

// ---- voice memo titles ----

void emit_voice_memo_title_backfill_progress(const services::MigrationEventFn& emit, std::uint64_t scanned,
                                             std::uint64_t total, std::uint64_t updated,
                                             const std::string& message, bool done) {
  emit("voice-memo-title-backfill-progress",
       {{"done", done}, {"message", message}, {"scanned", scanned}, {"total", total}, {"updated", updated}});
}

bool is_real_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// <entry>/cloud/icloud/voice, reached without passing through a link.
std::optional<fs::path> voice_folder_of(const fs::path& entry) {
  fs::path at = entry;
  if (!is_real_dir(at)) return std::nullopt;
  for (const char* part : {"cloud", "icloud", "voice"}) {
    at /= part;
    if (!is_real_dir(at)) return std::nullopt;
  }
  return at;
}

// The note with its title set, or the reason it could not be rendered.
Result<std::string> titled_note(std::string_view text, models::AssetFrontmatter fm, std::string title) {
  fm.title = std::move(title);
  auto split = utils::split_markdown_frontmatter(text);
  if (!split) return fail(std::move(split.error()));
  return utils::render_asset_note(fm, split->body);
}

Result<std::string> run_voice_memo_title_backfill(const services::MigrationEventFn& emit) {
  auto config = services::load_app_config();
  if (!config) return fail(std::move(config.error()));
  const fs::path registry = models::app_config_registry_dir(*config);
  emit_voice_memo_title_backfill_progress(emit, 0, 0, 0, "Locating voice memo folders...", false);

  std::error_code ec;
  fs::directory_iterator it(registry, ec);
  if (ec) {
    std::string text = fmt::format("Registry path unreadable ({}): {}", registry.string(), ec.message());
    emit_voice_memo_title_backfill_progress(emit, 0, 0, 0, text, true);
    return fail(std::move(text));
  }
  std::vector<fs::path> folders;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (auto voice = voice_folder_of(it->path())) folders.push_back(std::move(*voice));
  if (folders.empty()) {
    std::string summary = "No voice memo directories found under Registry/*/cloud/icloud/voice";
    emit_voice_memo_title_backfill_progress(emit, 0, 0, 0, summary, true);
    return summary;
  }

  std::vector<fs::path> notes;
  for (const auto& folder : folders) {
    auto listed = services::list_markdown_files(folder);
    if (!listed) {
      TV_WARN(kLog, "Voice memo title backfill: skip {}: {}", folder.string(), listed.error().to_string());
      continue;
    }
    notes.insert(notes.end(), listed->begin(), listed->end());
  }
  if (notes.empty()) {
    std::string summary = "Voice memo directories exist but contain no markdowns";
    emit_voice_memo_title_backfill_progress(emit, 0, 0, 0, summary, true);
    return summary;
  }

  const std::uint64_t total = notes.size();
  std::uint64_t scanned = 0, updated = 0, errors = 0;
  emit_voice_memo_title_backfill_progress(
      emit, 0, total, 0, fmt::format("Scanning {} voice memo markdowns for missing titles...", total), false);
  for (const auto& note : notes) {
    ++scanned;
    // Held from the read to the write, so a worker's change in between is not overwritten.
    utils::NoteWriteLock lock(note);
    auto text = read_plain_note(note);
    if (!text) {
      ++errors;
      TV_WARN(kLog, "Voice memo title backfill: read failed for {}: {}", note.string(),
              text.error().to_string());
      continue;
    }
    auto fm = utils::parse_asset_frontmatter(*text);
    if (!fm) {
      ++errors;
      TV_WARN(kLog, "Voice memo title backfill: parse failed for {}: {}", note.string(),
              fm.error().to_string());
      continue;
    }
    if (fm->title || !fm->source_file) continue;
    auto title = services::lookup_voice_memo_title(*fm->source_file);
    if (!title) continue;
    auto rendered = titled_note(*text, std::move(*fm), *title);
    if (!rendered) {
      ++errors;
      TV_WARN(kLog, "Voice memo title backfill: rewrite failed for {}: {}", note.string(),
              rendered.error().to_string());
      continue;
    }
    if (auto written = utils::atomic_rewrite_file_blocking(note, *rendered); !written) {
      ++errors;
      TV_WARN(kLog, "Voice memo title backfill: write failed for {}: {}", note.string(),
              written.error().to_string());
    } else {
      ++updated;
      TV_DEBUG(kLog, "Voice memo title backfill: {} → {}", note.string(), *title);
    }
    if (scanned % kTitleEventEvery == 0)
      emit_voice_memo_title_backfill_progress(
          emit, scanned, total, updated, fmt::format("Scanned {}/{}, updated {}...", scanned, total, updated),
          false);
  }
  std::string summary = fmt::format(
      "Voice memo title backfill complete: scanned {}, updated {}, errors {}. Re-index to refresh the "
      "registry.",
      scanned, updated, errors);
  emit_voice_memo_title_backfill_progress(emit, scanned, total, updated, summary, true);
  return summary;
}

// Runs a blocking job body on the blocking pool and logs its end as "<what>: ..." or
// "<what> failed: ...".
using JobBody = std::function<Result<std::string>()>;
// Takes the body by reference: callers keep it in a named local, since g++ 12 destroys some
// temporaries of a co_await expression twice.
boost::asio::awaitable<void> run_logged(std::string_view what, const JobBody& body) {
  auto result = co_await utils::spawn_blocking_and_wait(body);
  if (result)
    TV_INFO(kLog, "{}: {}", what, *result);
  else
    TV_ERROR(kLog, "{} failed: {}", what, result.error().to_string());
}

}  // namespace

std::string_view migration_job_name(MigrationJob job) {
  switch (job) {
    case MigrationJob::v4:
      return "v4 migration";
    case MigrationJob::cloud_id_backfill:
      return "Cloud ID backfill";
    case MigrationJob::cloud_id_rename:
      return "Cloud ID rename";
    case MigrationJob::cloud_id_dedup:
      return "Cloud ID dedup";
    case MigrationJob::voice_memo_title_backfill:
      return "Voice memo title backfill";
    case MigrationJob::voice_memo_dedup:
      return "Voice memo dedup";
  }
  return "migration";
}

std::optional<MigrationJobClaim> MigrationJobClaim::take(MigrationJob job) {
  if (running_flags[static_cast<std::size_t>(job)].exchange(true)) return std::nullopt;
  return MigrationJobClaim(job);
}

MigrationJobClaim::MigrationJobClaim(MigrationJobClaim&& other) noexcept : job_(other.job_) {
  other.job_.reset();
}

MigrationJobClaim::~MigrationJobClaim() {
  if (job_) running_flags[static_cast<std::size_t>(*job_)].store(false);
}

std::string cloud_id_file_stem(std::string_view cloud_identifier) {
  std::string stem(cloud_identifier);
  for (char& c : stem)
    if (c == '/') c = '_';
  return stem;
}

boost::asio::awaitable<void> v4_migration_job(std::shared_ptr<DaemonState> state, MigrationJobClaim claim,
                                              std::string identity_id, std::string display_name,
                                              std::string primary_folder) {
  const MigrationJobClaim held = std::move(claim);
  const services::MigrationEventFn emit = bus_sender(*state);
  const JobBody body = [&] {
    return services::migrate_vault_to_v4(identity_id, display_name, primary_folder, emit);
  };
  co_await run_logged("v4 migration", body);
}

boost::asio::awaitable<void> cloud_id_backfill_job(std::shared_ptr<DaemonState> state,
                                                   MigrationJobClaim claim) {
  const MigrationJobClaim held = std::move(claim);
  const services::MigrationEventFn emit = bus_sender(*state);
  const JobBody body = [&emit] { return run_cloud_id_backfill(emit); };
  co_await run_logged("cloud_id backfill", body);
}

boost::asio::awaitable<void> cloud_id_rename_job(std::shared_ptr<DaemonState> state,
                                                 MigrationJobClaim claim) {
  const MigrationJobClaim held = std::move(claim);
  const services::MigrationEventFn emit = bus_sender(*state);
  const JobBody body = [&emit] { return run_cloud_id_rename(emit); };
  co_await run_logged("cloud_id rename", body);
}

boost::asio::awaitable<void> voice_memo_title_backfill_job(std::shared_ptr<DaemonState> state,
                                                           MigrationJobClaim claim) {
  const MigrationJobClaim held = std::move(claim);
  const services::MigrationEventFn emit = bus_sender(*state);
  const JobBody body = [&emit] { return run_voice_memo_title_backfill(emit); };
  co_await run_logged("voice_memo title backfill", body);
}

boost::asio::awaitable<void> cloud_id_dedup_job(std::shared_ptr<DaemonState> state, MigrationJobClaim claim) {
  const MigrationJobClaim held = std::move(claim);
  services::MigrationEventFn emit = bus_sender(*state);
  auto result = co_await services::dedup_cloud_identifiers(emit);
  if (result)
    TV_INFO(kLog, "cloud_id dedup: {}", *result);
  else
    TV_ERROR(kLog, "cloud_id dedup failed: {}", result.error().to_string());
}

boost::asio::awaitable<void> voice_memo_dedup_job(std::shared_ptr<DaemonState> state,
                                                  MigrationJobClaim claim) {
  const MigrationJobClaim held = std::move(claim);
  services::MigrationEventFn emit = bus_sender(*state);
  auto result = co_await services::dedup_voice_memos(emit);
  if (result)
    TV_INFO(kLog, "voice_memo dedup: {}", *result);
  else
    TV_ERROR(kLog, "voice_memo dedup failed: {}", result.error().to_string());
}

}  // namespace tavrin::daemon
