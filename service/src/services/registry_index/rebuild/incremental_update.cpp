#include "services/registry_index/rebuild/incremental_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory_resource>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "services/registry_index/rebuild/parallel_map.h"
#include "services/registry_index/rebuild/period_close_catch_up.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/item_writes.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/rfc3339.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

struct IndexedTime {
  std::int64_t mtime = 0;
  // Below the second and the size, when the row has them (rows of an older index do not).
  std::optional<std::int64_t> nsec;
  std::optional<std::int64_t> size;
  bool asset = false;  // a note row (photo, video, voice memo), not a time-log row
  bool seen = false;
};

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using IndexedTimes = std::pmr::unordered_map<std::pmr::string, IndexedTime, PathHash, std::equal_to<>>;

// Whether the note changed since its row was written: an edit in the same second as the
// indexing shows only below the second or in the size.
bool differs(const IndexedTime& row, const std::optional<NoteStamp>& now) {
  const NoteStamp stamp = now.value_or(NoteStamp{});
  if (row.mtime != stamp.seconds) return true;
  if (row.nsec && *row.nsec != stamp.nsec) return true;
  return row.size && *row.size != stamp.size;
}

std::string instant_text(std::int64_t seconds) {
  auto dt = timefmt::to_datetime(timefmt::Instant{seconds});
  return dt ? timefmt::format_rfc3339(timefmt::Instant{seconds}) : "unknown";
}

// Reads every note row's path and times into `indexed`, under the connection's lock.
Result<> load_indexed_times(IndexConnection& holder, IndexedTimes& indexed,
                            std::pmr::memory_resource& arena) {
  ConnectionLock lock(holder);
  auto& db = lock.db();
  // The maximum serves the debug line only: the catch-up runs every minute, so the scan for it
  // is skipped when that line would not be written.
  if (log::enabled(log::Level::debug, kLog)) {
    std::int64_t max_mtime = 0;
    if (auto st = db.prepare(
            "SELECT COALESCE(MAX(file_mtime), 0) FROM registry_items WHERE item_type != 'time_entry'");
        st && st->step().value_or(false))
      max_mtime = st->int64(0).value_or(0);
    TV_DEBUG(kLog, "Incremental update: max indexed file_mtime = {} ({})", max_mtime,
             instant_text(max_mtime));
  }
  // The largest rowid bounds the row count from above (rows are numbered from 1), at the cost
  // of one b-tree descent; it spares the map its rehashes.
  if (auto st = db.prepare("SELECT COALESCE(MAX(rowid), 0) FROM registry_items");
      st && st->step().value_or(false))
    indexed.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(st->int64(0).value_or(0), 0, 1 << 24)));
  auto st = db.prepare(
      "SELECT file_path, file_mtime, item_type IN ('photo', 'video', 'voice_memo'), file_mtime_nsec, "
      "file_size "
      "FROM registry_items WHERE item_type != 'time_entry'");
  if (!st) return fail(st.error());
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto path = st->text_view(0);
    auto mtime = st->optional_int64(1);
    if (!path || !mtime) continue;
    auto nsec = st->optional_int64(3);
    auto size = st->optional_int64(4);
    const IndexedTime t{mtime->value_or(0), nsec ? *nsec : std::nullopt, size ? *size : std::nullopt,
                        st->int64(2).value_or(0) != 0, false};
    if (auto it = indexed.find(*path); it != indexed.end())
      it->second = t;
    else
      indexed.emplace(std::pmr::string(*path, &arena), t);
  }
  return {};
}

}  // namespace

Result<std::int64_t> registry_incremental_update(const SharedIndexConnection& conn,
                                                 const std::filesystem::path& registry_dir,
                                                 const IndexProgress& progress) {
  auto report = [&](unsigned pct, std::string_view msg) {
    if (progress) progress(pct, msg);
  };
  // Every note row's path and time, read each minute over the whole index: the paths live in one
  // arena that goes at once, and the walk looks them up by view, so neither side allocates per
  // note. The rows are read on a thread of their own while this one lists the notes and reads
  // their times, since neither needs the other until the comparison.
  std::pmr::monotonic_buffer_resource arena;
  IndexedTimes indexed(&arena);
  Result<> loaded;
  std::jthread loader([&] { loaded = load_indexed_times(*conn, indexed, arena); });

  report(10, "Scanning for new files...");
  struct Listed {
    std::vector<std::string> files;
    std::vector<std::optional<NoteStamp>> stamps;
  };
  std::vector<Listed> listed;
  const auto note_dirs = find_note_dirs(registry_dir);
  for (const auto* dirs : {&note_dirs.photos, &note_dirs.voice, &note_dirs.media}) {
    for (const auto& dir : *dirs) {
      // Path texts, not path objects: this runs over every note each minute.
      auto files = list_markdown_paths(dir);
      if (!files) continue;
      // Each time is read from the file system on its own, so they are read side by side.
      auto stamps = parallel_map(
          *files, [](const std::string& f) { return note_stamp(f.c_str()); }, 512);
      listed.push_back({std::move(*files), std::move(stamps)});
    }
  }
  loader = {};
  if (!loaded) return fail(loaded.error());

  std::vector<std::filesystem::path> changed;
  std::string lossy;
  for (const auto& dir : listed) {
    for (std::size_t i = 0; i < dir.files.size(); ++i) {
      const auto& f = dir.files[i];
      // Rows hold paths as UTF-8; only a path that is not valid UTF-8 needs its lossy copy.
      std::string_view key = f;
      if (!text::is_valid_utf8(key)) key = lossy = text::utf8_lossy(f);
      auto it = indexed.find(key);
      if (it != indexed.end()) it->second.seen = true;
      if (it == indexed.end() || differs(it->second, dir.stamps[i])) changed.emplace_back(f);
    }
  }
  listed.clear();
  // Rows whose note is gone (deleted, or moved to a new path) would otherwise linger in the
  // timeline until the next full rebuild. Only a note that truly no longer exists is dropped, so
  // a folder that failed to list loses nothing.
  // A registry folder that is missing altogether is most likely a drive that is not mounted: its
  // notes are not gone, so no row is dropped for them.
  std::vector<std::string> gone;
  std::error_code dir_ec;
  if (std::filesystem::is_directory(registry_dir, dir_ec)) {
    for (const auto& [path, t] : indexed) {
      std::error_code ec;
      if (t.asset && !t.seen && !std::filesystem::exists(std::string_view(path), ec) && !ec)
        gone.emplace_back(std::string_view(path));
    }
  } else if (!indexed.empty()) {
    TV_WARN(kLog, "Registry folder {} is missing; keeping the rows of its notes", path_text(registry_dir));
  }
  TV_DEBUG(kLog, "Incremental update: found {} files new or changed since they were indexed", changed.size());
  {
    ConnectionLock lock(*conn);
    (void)catch_up_period_close(*conn, notes_dir_for(registry_dir));
  }
  if (changed.empty() && gone.empty()) {
    report(100, "Index is up to date");
    return 0;
  }

  const auto n = changed.size();
  report(30, fmt::format("Re-indexing {} changed files...", n));
  ConnectionLock lock(*conn);
  auto& db = lock.db();
  std::int64_t reindexed = 0, errors = 0;
  // One transaction around the batch: each note is still its own savepoint, so a failing note
  // leaves nothing behind, but the batch commits once instead of once per note.
  auto batch = utils::sqlite::Savepoint::begin(db);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto& path = changed[i - 1];
    if (auto r = upsert_registry_items_row(db, path); r) {
      ++reindexed;
    } else if (++errors <= 5) {
      TV_WARN(kLog, "Failed to re-index {}: {}", path_text(path), r.error().to_string());
    }
    if (i == n || i % 100 == 0)
      report(static_cast<unsigned>(30 + i * 65 / n), fmt::format("Re-indexing... ({}/{})", i, n));
  }
  std::int64_t removed = 0;
  for (const auto& key : gone) {
    if (auto r = delete_item_rows(db, key); r)
      ++removed;
    else
      TV_WARN(kLog, "Failed to remove the row of missing note {}: {}", key, r.error().to_string());
  }
  if (batch)
    if (auto r = batch->commit(); !r) return fail(r.error());
  if (removed > 0)
    TV_INFO(kLog, "Incremental update: removed {} rows of notes that no longer exist", removed);
  wal_checkpoint(db);
  report(100, fmt::format("Incremental update: {} files re-indexed", reindexed));
  TV_INFO(kLog, "Incremental update: re-indexed {} files ({} errors)", reindexed, errors);
  return reindexed;
}

}  // namespace tavrin::services
