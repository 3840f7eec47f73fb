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

boost::asio::awaitable<Result<RollupCounts>> run_time_rollups(fs::path notes_dir) {
  std::vector<HourlyEntry> entries = co_await collect_hourly_entries(notes_dir);
  if (entries.empty()) co_return RollupCounts{};
  const fs::path rollup_dir = notes_dir / "life" / "time-tracking-rollups";
  auto calendar = co_await utils::spawn_blocking_and_wait([&]() -> Result<RollupCounts> {
    if (auto r = utils::file_io::make_dirs(rollup_dir); !r) return fail(std::move(r.error()));
    return store_files(rollup_dir, calendar_rollup_files(entries));
  });
  if (!calendar) co_return calendar;
  auto pivots = co_await write_time_rollup_pivots(rollup_dir, std::move(entries));
  if (!pivots) co_return pivots;
  co_return RollupCounts{calendar->written + pivots->written, calendar->unchanged + pivots->unchanged};
}

}  // namespace tavrin::workers::time_rollups
