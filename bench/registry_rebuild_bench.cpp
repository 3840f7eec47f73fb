// The registry index over a vault made by make_synthetic_vault.py:
// - the full rebuild (into a fresh index, and over the index it built, which also drops the old
//   table) against what SQLite itself needs for the same rows, indexes and search table, measured
//   in the same run: INSERT ... SELECT from a staging table, the 17 indexes, the search fill and a
//   checkpoint (the "engine floor"); goals: a fresh rebuild at most 1.1x in the median and 1.25x
//   in every run, over the index at most 1.5x in the median;
// - the catch-up of 1,000 touched notes in the full index, less its walk over every note (which
//   grows with the vault, not the index), against the same 1,000 written into an empty index;
//   goal: at most 2x, so a note's cost does not grow with the index;
// - the read-and-split of every note, on all cores and on one thread, for scale.
// The machine may be shared: every figure is taken --runs times (5 unless given) and printed with
// its spread, beside the host's load and CPU steal; a ratio is taken within each run, so a slow
// moment falls on both of its sides. Exits 1 over any bound. The run's tuning (cores, queues,
// connection settings) is the one record the rebuild takes, set here.
//   registry_rebuild_bench <vault root> [--runs N] [--sweep] [--short] [--bound MEDIAN EVERY]
// --sweep also rebuilds once per page-cache size and sort-thread count, to choose the defaults.
// --short takes only the fresh rebuild against the floor, and --bound sets its goals: the test
// suite's form, on a small vault with goals loose enough for a loaded two-core machine, so a
// large regression still fails it.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/registry_index/rebuild/full_rebuild.h"
#include "services/registry_index/rebuild/incremental_update.h"
#include "services/registry_index/rebuild/parallel_map.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/note_file.h"
#include "services/registry_index/store/registry_open.h"
#include "services/registry_index/store/registry_schema.h"
#include "utils/files/beneath.h"
#include "utils/free_memory.h"
#include "utils/frontmatter.h"

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

[[noreturn]] void die(const char* what, const Error& e) {
  std::fprintf(stderr, "%s: %s\n", what, e.to_string().c_str());
  std::exit(1);
}

void remove_db(const fs::path& db) {
  for (auto suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
}

void exec(utils::sqlite::Connection& db, std::string_view sql) {
  if (auto r = db.exec(sql); !r) die(std::string(sql.substr(0, 60)).c_str(), r.error());
}

struct Spread {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
  double median() const {
    auto v = values;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  std::string text(const char* unit) const {
    auto v = values;
    std::sort(v.begin(), v.end());
    char buf[128];
    std::snprintf(buf, sizeof buf, "median %.3f%s (min %.3f, max %.3f, %zu runs)", v[v.size() / 2], unit,
                  v.front(), v.back(), v.size());
    return buf;
  }
};

services::RegistryOpenOptions open_options() {
  services::RegistryOpenOptions options;
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("bench")); };
  return options;
}

services::RegistryIndex open_index(const fs::path& registry, const fs::path& db_path) {
  auto index = services::open_registry_database(registry, db_path, open_options());
  if (!index) die("open", index.error());
  return std::move(*index);
}

double rebuild(services::RegistryIndex& index, const services::RebuildSettings& settings) {
  services::FullRebuildInputs in{index.conn, index.registry_dir,        index.notes_dir,
                                 {},         open_options().identities, services::default_rebuild_passes(),
                                 settings};
  const auto t0 = Clock::now();
  auto count = services::registry_full_rebuild(in);
  if (!count) die("rebuild", count.error());
  return seconds_since(t0);
}

// The same rows, indexes and search table built with plain statements in a fresh file with
// SQLite's default settings, from a staging copy of the rows the rebuild wrote into `source`.
struct Floor {
  double insert = 0, indexes = 0, search = 0, checkpoint = 0;
  double total() const { return insert + indexes + search + checkpoint; }
};

Floor engine_floor(const fs::path& source, const fs::path& path) {
  remove_db(path);
  auto db = utils::sqlite::Connection::open(path);
  if (!db) die("floor open", db.error());
  exec(*db, "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
  exec(*db, "ATTACH DATABASE '" + source.string() + "' AS src");
  exec(*db, services::registry_items_create_sql("staging", false));
  exec(*db, "INSERT INTO staging SELECT * FROM src.registry_items ORDER BY rowid");
  exec(*db, "DETACH DATABASE src");
  exec(*db, "PRAGMA wal_checkpoint(TRUNCATE)");

  Floor f;
  auto t0 = Clock::now();
  exec(*db, services::registry_items_create_sql("registry_items", false));
  exec(*db, "BEGIN; INSERT INTO registry_items SELECT * FROM staging; COMMIT");
  f.insert = seconds_since(t0);
  t0 = Clock::now();
  exec(*db, services::registry_item_indexes_sql());
  f.indexes = seconds_since(t0);
  t0 = Clock::now();
  exec(*db, services::registry_fts_create_sql());
  exec(*db, services::registry_fts_fill_sql());
  f.search = seconds_since(t0);
  t0 = Clock::now();
  exec(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
  f.checkpoint = seconds_since(t0);
  return f;
}

// Every 100th note, with its modification time moved one second on, so the catch-up sees it as
// changed.
std::vector<fs::path> touch_notes(const std::vector<fs::path>& notes, std::size_t count) {
  std::vector<fs::path> out;
  const auto step = std::max<std::size_t>(1, notes.size() / count);
  for (std::size_t i = 0; i < notes.size() && out.size() < count; i += step) {
    struct stat st {};
    if (::stat(notes[i].c_str(), &st) != 0) continue;
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ::utimensat(AT_FDCWD, notes[i].c_str(), times, 0);
    out.push_back(notes[i]);
  }
  return out;
}

// The catch-up's write phase on its own: the notes upserted one by one in one batch transaction.
double upsert_all(services::RegistryIndex& index, const std::vector<fs::path>& notes) {
  auto lock = index.lock();
  const auto t0 = Clock::now();
  auto batch = utils::sqlite::Savepoint::begin(lock.db());
  if (!batch) die("begin", batch.error());
  for (const auto& p : notes)
    if (auto r = services::upsert_registry_items_row(lock.db(), p); !r) die("upsert", r.error());
  if (auto r = batch->commit(); !r) die("commit", r.error());
  return seconds_since(t0);
}

// The catch-up's walk on its own: every note folder listed and every note's time read, side by
// side as the catch-up reads them. It grows with the vault, not with the index.
double walk(const fs::path& registry) {
  const auto t0 = Clock::now();
  std::int64_t sum = 0;
  const auto dirs = services::find_note_dirs(registry);
  for (const auto* list : {&dirs.photos, &dirs.voice, &dirs.media})
    for (const auto& d : *list)
      if (auto files = services::list_markdown_paths(d))
        for (auto t : services::parallel_map(
                 *files, [](const std::string& f) { return services::file_mtime_seconds(f.c_str()); }, 512))
          sum += t;
  (void)sum;
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  // The service hands freed pages back at once; measured as it runs.
  tavrin::utils::return_free_memory_at_once();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <vault root> [--runs N] [--sweep] [--short] [--bound MEDIAN EVERY]\n",
                 argv[0]);
    return 2;
  }
  // SPDLOG_LEVEL=debug adds the rebuild's own timings, such as how long its insert waited.
  tavrin::log::init_logging("info");
  const fs::path root = argv[1];
  int runs = 5;
  bool sweep = false, short_form = false;
  double most_median = 1.1, most_every = 1.25;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--sweep")) {
      sweep = true;
    } else if (!std::strcmp(argv[i], "--short")) {
      short_form = true;
    } else if (!std::strcmp(argv[i], "--bound") && i + 2 < argc) {
      most_median = std::atof(argv[++i]);
      most_every = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (!(most_median > 0 && most_every >= most_median)) {
    std::fprintf(stderr, "--bound wants a median goal and an every-run goal at least as large\n");
    return 2;
  }
  const auto registry = root / "Registry";
  // The service reads every note beneath its guarded vault; so does the bench.
  utils::set_guarded_folders({root, root / "Notes", registry});

  std::vector<fs::path> notes, notes_dirs;
  for (auto dirs : {services::find_photos_dirs(registry), services::find_media_dirs(registry),
                    services::find_voice_dirs(registry)})
    for (const auto& d : dirs) {
      notes_dirs.push_back(d);
      if (auto files = services::list_markdown_files(d))
        notes.insert(notes.end(), files->begin(), files->end());
    }

  auto read_one = [](const fs::path& p) -> char {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return utils::split_markdown_frontmatter(ss.str()).has_value();
  };
  (void)services::parallel_map(notes, read_one);  // untimed, so every run finds the notes cached
  auto t0 = Clock::now();
  auto split = services::parallel_map(notes, read_one);
  const double read_secs = seconds_since(t0);
  t0 = Clock::now();
  for (const auto& p : notes) (void)read_one(p);
  const double read_one_secs = seconds_since(t0);
  std::printf("notes: %zu (split ok: %zu)\n", notes.size(),
              static_cast<std::size_t>(std::count(split.begin(), split.end(), 1)));
  // What the rebuild does before any database work: every note read and its row built.
  t0 = Clock::now();
  auto built = services::parallel_map(
      notes, [](const fs::path& p) -> char { return services::build_item_row(p).has_value(); });
  const double parse_secs = seconds_since(t0);
  t0 = Clock::now();
  services::NoteFolderReader reader;
  for (const auto& p : notes) (void)services::build_item_row(p.native(), reader);
  const double parse_one_secs = seconds_since(t0);
  std::printf(
      "read+split: all cores %.3f s, one thread %.3f s; rows built on all cores %.3f s (%zu), on one thread "
      "%.3f s\n",
      read_secs, read_one_secs, parse_secs,
      static_cast<std::size_t>(std::count(built.begin(), built.end(), 1)), parse_one_secs);

  if (!short_form) {
    // The note listing as the rebuild streams it (one thread) against the listing that walks each
    // note folder's subfolders side by side, taken in turn so the machine's drift falls on both.
    Spread list_one, list_all;
    for (int run = 0; run < runs; ++run) {
      std::size_t one = 0, all = 0;
      t0 = Clock::now();
      const std::function<void(std::string &&)> count = [&](std::string&&) { ++one; };
      const std::function<void(const std::string&, const Error&)> skip = [](const std::string&,
                                                                            const Error&) {};
      for (const auto& d : notes_dirs) services::walk_markdown_paths(d, count, skip);
      list_one.add(seconds_since(t0));
      t0 = Clock::now();
      for (const auto& d : notes_dirs)
        if (auto files = services::list_markdown_paths(d)) all += files->size();
      list_all.add(seconds_since(t0));
      if (one != all) std::fprintf(stderr, "listings differ: %zu against %zu notes\n", one, all);
    }
    std::printf("note listing: one thread %s; subfolders side by side %s\n", list_one.text(" s").c_str(),
                list_all.text(" s").c_str());
  }

  // A folder of this run's own, so two runs never share an index, removed however the run ends.
  static const auto scratch = platform::ScratchDir::create("quobel-rebuild-bench", fs::temp_directory_path());
  if (!scratch) {
    std::fprintf(stderr, "mkdtemp: %s\n", scratch.error().to_string().c_str());
    return 1;
  }
  const auto& tmp = scratch->path();
  const auto db_path = tmp / "quobel-rebuild-bench.sqlite";
  const auto floor_path = tmp / "quobel-rebuild-bench-floor.sqlite";
  const auto empty_path = tmp / "quobel-rebuild-bench-empty.sqlite";

  // The floor is taken just before and just after each fresh rebuild, and the rebuild compared
  // with their mean, so the shared machine's drift falls on both sides of the ratio. The first
  // floor needs rows to copy: an untimed rebuild writes them, and warms the caches as well.
  {
    remove_db(db_path);
    auto index = open_index(registry, db_path);
    (void)rebuild(index, {});
  }
  Spread fresh, over, floor, fresh_ratio, over_ratio, db_ratio;
  // The tuning every run takes: the defaults the service runs with.
  const services::RebuildSettings tuning;
  std::printf(
      "tuning: page cache %lld KiB, sort threads %d, chunks of %zu notes, parse ahead %u chunks, parse "
      "niceness +%d, parse workers %s\n",
      static_cast<long long>(tuning.cache_kib), tuning.sort_threads, tuning.chunk_files,
      tuning.parse_ahead_chunks, tuning.parse_niceness,
      tuning.parse_workers ? std::to_string(tuning.parse_workers).c_str() : "one per other core");
  // On a shared virtual machine the steal slows the rebuild's parse on many cores far more than
  // the floor's single thread, so the ratios are read beside it.
  bench::HostLoad host;
  for (int run = 0; run < runs; ++run) {
    const auto before = engine_floor(db_path, floor_path);
    remove_db(db_path);
    auto index = open_index(registry, db_path);
    const double f = rebuild(index, tuning);
    const auto after = engine_floor(db_path, floor_path);
    const double o = rebuild(index, tuning);
    const double fl = (before.total() + after.total()) / 2;
    std::printf(
        "run %d: rebuild fresh %.3f s, over the index %.3f s; engine floor %.3f s (before %.3f: insert "
        "%.3f, indexes %.3f, search %.3f, checkpoint %.3f; after %.3f): %.2fx / %.2fx; "
        "less the rows' build: %.2fx\n",
        run + 1, f, o, fl, before.total(), before.insert, before.indexes, before.search, before.checkpoint,
        after.total(), f / fl, o / fl, (f - parse_secs) / fl);
    db_ratio.add((f - parse_secs) / fl);
    fresh.add(f);
    over.add(o);
    floor.add(fl);
    fresh_ratio.add(f / fl);
    over_ratio.add(o / fl);
  }
  std::printf("rebuild, fresh index:    %s\n", fresh.text(" s").c_str());
  std::printf("rebuild, over the index: %s\n", over.text(" s").c_str());
  std::printf("engine floor:            %s\n", floor.text(" s").c_str());
  std::printf("fresh / floor:           %s   goal: median at most %.2fx, every run at most %.2fx\n",
              fresh_ratio.text("x").c_str(), most_median, most_every);
  std::printf("over the index / floor:  %s%s\n", over_ratio.text("x").c_str(),
              short_form ? "" : "   goal: median at most 1.5x");
  std::printf("(fresh - rows' build) / floor: %s\n", db_ratio.text("x").c_str());
  std::printf("rebuilds: %s\n", host.text().c_str());
  const bool rebuild_met = fresh_ratio.median() <= most_median && fresh_ratio.max() <= most_every;
  if (short_form) {
    std::printf("goal: fresh rebuild at most %.2fx the floor in the median and %.2fx in every run: %s\n",
                most_median, most_every, rebuild_met ? "met" : "MISSED");
    return rebuild_met ? 0 : 1;
  }

  if (sweep) {
    for (std::int64_t cache : {2000, 16384, 65536, 262144})
      for (int threads : {0, 2, 4}) {
        remove_db(db_path);
        auto index = open_index(registry, db_path);
        const services::RebuildSettings s{cache, threads};
        const double f = rebuild(index, s);
        const double o = rebuild(index, s);
        std::printf("sweep: cache %6lld KiB, sort threads %d: fresh %.3f s, over the index %.3f s\n",
                    static_cast<long long>(cache), threads, f, o);
      }
  }

  // Catch-up: the index of the whole vault, 1,000 notes touched.
  Spread catch_up, walks, full_writes, empty_writes, catch_up_ratio, write_ratio;
  {
    remove_db(db_path);
    auto index = open_index(registry, db_path);
    (void)rebuild(index, {});
    for (int run = 0; run < runs; ++run) {
      const auto touched = touch_notes(notes, 1000);
      t0 = Clock::now();
      auto n = services::registry_incremental_update(index.conn, index.registry_dir, {});
      const double c = seconds_since(t0);
      if (!n) die("catch-up", n.error());
      const double w = walk(registry);
      const double w_full = upsert_all(index, touched);
      remove_db(empty_path);
      auto empty = open_index(registry, empty_path);
      const double w_empty = upsert_all(empty, touched);
      std::printf(
          "run %d: catch-up of %lld touched notes %.3f s (walk of every note %.3f s); the same writes "
          "into the full index %.3f s, into an empty index %.3f s\n",
          run + 1, static_cast<long long>(*n), c, w, w_full, w_empty);
      catch_up.add(c);
      walks.add(w);
      full_writes.add(w_full);
      empty_writes.add(w_empty);
      catch_up_ratio.add(std::max(c - w, 0.0) / w_empty);
      write_ratio.add(w_full / w_empty);
    }
  }
  std::printf("catch-up of 1,000 (walk of every note included): %s\n", catch_up.text(" s").c_str());
  std::printf("1,000 writes, full index:  %s\n", full_writes.text(" s").c_str());
  std::printf("1,000 writes, empty index: %s\n", empty_writes.text(" s").c_str());
  std::printf("walk of every note:        %s\n", walks.text(" s").c_str());
  std::printf("(catch-up - walk) / empty: %s   goal: at most 2x\n", catch_up_ratio.text("x").c_str());
  std::printf("full / empty writes:       %s\n", write_ratio.text("x").c_str());

  double load[3] = {};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("threads: %u, load average at the end: %.2f\n", std::thread::hardware_concurrency(), load[0]);
  const bool over_met = over_ratio.median() <= 1.5, catch_up_met = catch_up_ratio.max() <= 2.0;
  std::printf(
      "goals: fresh rebuild at most %.2fx the floor in the median and %.2fx in every run: %s; over the index "
      "at most 1.5x in the median: %s; every catch-up at most 2x: %s\n",
      most_median, most_every, rebuild_met ? "met" : "MISSED", over_met ? "met" : "MISSED",
      catch_up_met ? "met" : "MISSED");
  std::printf("%s\n", host.text().c_str());
  return rebuild_met && over_met && catch_up_met ? 0 : 1;
}
