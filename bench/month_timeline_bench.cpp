// A month timeline over an index of one million rows, against running the same window query and
// reading every column of its rows: the builder's own work (days, strips, gaps, places) must stay
// within twice the bare read. Both run alternately in one process; the best of each is compared
// and the program exits 1 above 2x.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "services/month_timeline/month_timeline.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/files/service_folders.h"
#include "utils/sqlite/connection.h"
#include "utils/sqlite/statement.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kRows = 1'000'000;
constexpr int kRounds = 5;
constexpr std::int64_t kDay = 86400;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Returns false so that fill can print and fail in one statement; main uses the comma operator to
// turn the same call into exit code 1.
bool report(const char* what, const Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.to_string().c_str());
  return false;
}

// Ten years of rows, spread evenly: photos with places, videos, memos, breadcrumbs and time entries.
bool fill(utils::sqlite::Connection& db) {
  // Photo holds three of the eight slots, which gives 375,000 photos and 125,000 rows of each
  // other type.
  static const char* kTypes[] = {"photo",      "photo",      "photo",      "video",
                                 "voice_memo", "breadcrumb", "time_entry", "note"};
  // One transaction holds all the inserts; without it SQLite would commit each of the million rows
  // on its own, and filling would take far longer.
  if (auto began = db.exec("BEGIN"); !began) return report("begin", began.error());
  auto st = db.prepare(
      "INSERT INTO registry_items (file_path, item_type, status, captured_at, utc_offset, duration_secs, "
      "time_hours, time_client, time_project, time_text, location_name, locality, title) "
      "VALUES (?1, ?2, 'done', ?3, 3600, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  if (!st) return report("prepare", st.error());
  const std::int64_t start = 1451606400;  // 2016-01-01
  // Whole-number division gives 316 seconds between rows, about 273 rows a day. The last row falls
  // some 3,657 days after the start, so the 35-day window read below covers about 9,570 of the
  // generated rows.
  const std::int64_t step = 10 * 366 * kDay / kRows;
  for (int i = 0; i < kRows; ++i) {
    const std::string type = kTypes[i % 8];
    const std::string path = fmt::format("Registry/{}/{}.md", type, i);
    const bool work = type == "time_entry";
    (void)st->bind_text(1, path);
    (void)st->bind_text(2, type);
    (void)st->bind_int64(3, start + i * step);
    (void)st->bind(4, type == "video" || type == "voice_memo" ? std::optional<double>(90.0) : std::nullopt);
    (void)st->bind(5, work ? std::optional<double>(1.5) : std::nullopt);
    (void)st->bind(6, work || type == "breadcrumb" ? std::optional<std::string>("acme") : std::nullopt);
    (void)st->bind(7, work ? std::optional<std::string>("site") : std::nullopt);
    (void)st->bind(8, work || type == "breadcrumb"
                          ? std::optional<std::string>(fmt::format("work item {}", i % 97))
                          : std::nullopt);
    (void)st->bind(
        9, type == "photo" ? std::optional<std::string>(fmt::format("Place {}", i % 13)) : std::nullopt);
    (void)st->bind(10, type == "photo" ? std::optional<std::string>("Lund") : std::nullopt);
    (void)st->bind(11, std::optional<std::string>(fmt::format("Item {}", i)));
    if (auto ran = st->run(); !ran) return report("insert", ran.error());
    // The statement is prepared once and must be reset before it can be bound again. All eleven
    // parameters are bound anew for each row, so no value carries over from the row before.
    st->reset();
  }
  if (auto done = db.exec("COMMIT"); !done) return report("commit", done.error());
  return true;
}

// The floor: the window query with every column of every row read.
double read_window(utils::sqlite::Connection& db, std::int64_t month_start, std::size_t& rows) {
  // The clock starts before the query is prepared, so the floor includes that cost.
  const auto t0 = Clock::now();
  // The builder's window: two days before the month to 33 days after its first day.
  auto st = db.prepare(services::month_timeline_window_sql());
  (void)st->bind_int64(1, month_start - 2 * kDay);
  (void)st->bind_int64(2, month_start + 33 * kDay);
  // Set back on each call, so the caller sees the rows of the latest round and not a sum over
  // rounds.
  rows = 0;
  std::size_t sink = 0;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    // A column added to the window query has to be counted here as well, or the floor would no
    // longer be a full read.
    for (int c = 0; c < 12; ++c) {
      // The number is tried only when the text read gives no value; a column with neither adds
      // nothing. Summing into sink gives the reads a result that is used.
      if (auto text = st->optional_text(c); text && *text)
        sink += (*text)->size();
      else if (auto number = st->optional_number(c); number && *number)
        sink += static_cast<std::size_t>(**number);
    }
    ++rows;
  }
  if (sink == 0) std::fprintf(stderr, "read nothing\n");
  return seconds_since(t0);
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const platform::ScratchDir root_scratch("month-timeline-bench", fs::temp_directory_path());
  const fs::path root = root_scratch.path();
  fs::create_directories(root);
  int status = 1;
  {
    utils::ScopedServiceFolders folders(utils::service_folders_under(root, root / "cfg"));
    // Drops any configuration cached before the service folders were pointed at the scratch root.
    services::invalidate_app_config_cache();
    services::RegistryOpenOptions options;
    options.identities = [] { return Result<std::vector<models::Identity>>(fail("no identities")); };
    auto index = services::open_registry_database(root / "Registry", root / "registry_index.sqlite", options);
    if (!index) return report("open", index.error()), 1;
    // Held to the end of the block, so the fill, the bare read and the builder all work on the
    // same connection.
    auto lock = index->lock();
    const auto fill_start = Clock::now();
    if (!fill(lock.db())) return 1;
    std::printf("filled %d rows in %.1f s\n", kRows, seconds_since(fill_start));

    // Must name the same month as the text given to the builder below. The bare read then runs
    // from 2024-05-30 to 2024-07-04.
    const std::int64_t month_start = 1717200000;  // 2024-06-01
    // Larger than any real time, so the first round replaces both. Keeping the minimum drops
    // rounds slowed by a cold cache or other load on the host.
    double floor = 1e9, built = 1e9;
    std::size_t rows = 0, days = 0;
    for (int round = 0; round < kRounds; ++round) {
      floor = std::min(floor, read_window(lock.db(), month_start, rows));
      const auto t0 = Clock::now();
      auto timeline = services::build_month_timeline(lock.db(), "2024-06");
      // Taken before the result is checked, so only the build is timed.
      const double took = seconds_since(t0);
      if (!timeline) return report("build", timeline.error()), 1;
      days = timeline->days.size();
      built = std::min(built, took);
    }
    const double ratio = built / floor;
    std::printf("window query and read: %.1f ms (%zu rows); month timeline: %.1f ms (%zu days) (%.2fx)\n",
                floor * 1e3, rows, built * 1e3, days, ratio);
    std::printf("goal: at most 2x: %s\n", ratio <= 2.0 ? "met" : "MISSED");
    status = ratio <= 2.0 ? 0 : 1;
  }
  // The block has ended, so the lock, the index and the folder override are gone before the cache
  // is cleared again; nothing cached from the scratch folders stays behind.
  services::invalidate_app_config_cache();
  return status;
}
