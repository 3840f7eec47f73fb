#include "workers/time_rollups/time_rollups.h"

#include "utils/async/blocking_bridge.h"
#include "utils/atomic_write.h"
#include "utils/file_io.h"
#include "workers/time_rollups/rollup_texts.h"

namespace tavrin::workers::time_rollups {

namespace fs = std::filesystem;

namespace {

// Stores each file below `root`, creating its folder first; stops at the first failure.
Result<RollupCounts> store_files(const fs::path& root, const std::vector<RollupFile>& files) {
  RollupCounts counts;
  fs::path made;
  for (const auto& file : files) {
    const fs::path path = root / file.relative;
    if (path.parent_path() != made) {
      if (auto r = utils::file_io::make_dirs(path.parent_path()); !r) return fail(std::move(r.error()));
      made = path.parent_path();
    }
    // The common case of a run is a file that already holds its text: settle it with one plain
    // read, and leave only the writes (and their own check) to write_if_changed.
    if (auto current = utils::file_io::read_text(path); current && *current == file.text) {
      ++counts.unchanged;
      continue;
    }
    auto same = utils::write_if_changed_blocking(path, file.text);  // true: already held these bytes
    if (!same) return fail(std::move(same.error()));
    ++(*same ? counts.unchanged : counts.written);
  }
  return counts;
}

boost::asio::awaitable<Result<RollupCounts>> store_on_pool(fs::path root, std::vector<RollupFile> files) {
  co_return co_await utils::spawn_blocking_and_wait([&] { return store_files(root, files); });
}

}  // namespace

boost::asio::awaitable<Result<RollupCounts>> write_time_rollup_pivots(fs::path rollup_dir,
                                                                       std::vector<HourlyEntry> entries) {
  co_return co_await store_on_pool(std::move(rollup_dir), pivot_rollup_files(entries));
}

Result<RollupCounts> run_time_rollups_blocking(const fs::path& notes_dir) {
  const std::vector<HourlyEntry> entries = collect_hourly_entries_blocking(notes_dir);
  if (entries.empty()) return RollupCounts{};
  const fs::path rollup_dir = notes_dir / "life" / "time-tracking-rollups";
  if (auto r = utils::file_io::make_dirs(rollup_dir); !r) return fail(std::move(r.error()));
  auto calendar = store_files(rollup_dir, calendar_rollup_files(entries));
  if (!calendar) return calendar;
  auto pivots = store_files(rollup_dir, pivot_rollup_files(entries));
  if (!pivots) return pivots;
  return RollupCounts{calendar->written + pivots->written, calendar->unchanged + pivots->unchanged};
}

boost::asio::awaitable<Result<RollupCounts>> run_time_rollups(fs::path notes_dir) {
  // One trip to the blocking pool for the whole run: it is file work from start to end.
  co_return co_await utils::spawn_blocking_and_wait([&] { return run_time_rollups_blocking(notes_dir); });
}

}  // namespace tavrin::workers::time_rollups
