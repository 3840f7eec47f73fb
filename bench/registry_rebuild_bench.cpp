// The full index rebuild over a vault made by make_synthetic_vault.py, against merely reading
// and splitting the same notes, on all cores and on one thread. The rebuild should cost at most
// three times the read-and-split. The rebuild runs twice: into a fresh index, then over the
// index it built, which also drops the old table.
//   registry_rebuild_bench <vault root>   (the folder holding Registry/ and Notes/)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <cstdlib>
#include <vector>

#include "services/registry_index/rebuild/full_rebuild.h"
#include "services/registry_index/rebuild/parallel_map.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/frontmatter.h"

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <vault root>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const auto registry = root / "Registry";

  std::vector<fs::path> notes;
  for (auto dirs : {services::find_photos_dirs(registry), services::find_media_dirs(registry),
                    services::find_voice_dirs(registry)})
    for (const auto& d : dirs)
      if (auto files = services::list_markdown_files(d)) notes.insert(notes.end(), files->begin(), files->end());

  auto read_one = [](const fs::path& p) -> char {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return utils::split_markdown_frontmatter(ss.str()).has_value();
  };
  auto read_and_split = [&] { return services::parallel_map(notes, read_one); };
  // One untimed pass first, so every measured run finds the notes in the page cache.
  (void)read_and_split();
  auto t0 = Clock::now();
  auto split = read_and_split();
  const double read_secs = std::chrono::duration<double>(Clock::now() - t0).count();
  t0 = Clock::now();
  std::size_t split_one = 0;
  for (const auto& p : notes) split_one += read_one(p);
  const double read_one_secs = std::chrono::duration<double>(Clock::now() - t0).count();

  const auto db_path = fs::temp_directory_path() / "quobel-rebuild-bench.sqlite";
  for (auto suffix : {"", "-wal", "-shm"}) fs::remove(db_path.string() + suffix);
  services::RegistryOpenOptions options;
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("bench")); };
  auto index = services::open_registry_database(registry, db_path, options);
  if (!index) {
    std::fprintf(stderr, "open: %s\n", index.error().to_string().c_str());
    return 1;
  }
  services::FullRebuildInputs in{index->conn, index->registry_dir, index->notes_dir, {}, options.identities, services::default_rebuild_passes()};
  double rebuild_secs[2] = {};
  Result<std::int64_t> count = 0;
  for (auto& secs : rebuild_secs) {
    t0 = Clock::now();
    count = services::registry_full_rebuild(in);
    secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!count) {
      std::fprintf(stderr, "rebuild: %s\n", count.error().to_string().c_str());
      return 1;
    }
  }
  std::printf("notes: %zu (split ok: %zu, on one thread: %zu), items indexed: %lld\n", notes.size(),
              static_cast<std::size_t>(std::count(split.begin(), split.end(), 1)), split_one,
              static_cast<long long>(*count));
  std::printf("read+split, all cores:  %.3f s (%.0f notes/s)\n", read_secs, notes.size() / read_secs);
  std::printf("read+split, one thread: %.3f s (%.0f notes/s)\n", read_one_secs, notes.size() / read_one_secs);
  for (int i = 0; i < 2; ++i)
    std::printf("rebuild, %s %.3f s (%.0f notes/s): %.2fx read+split on all cores, %.2fx on one thread\n",
                i == 0 ? "fresh index:   " : "over the index:", rebuild_secs[i], notes.size() / rebuild_secs[i],
                rebuild_secs[i] / read_secs, rebuild_secs[i] / read_one_secs);
  std::printf("goal: at most 3x\n");
  double load[3] = {};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("threads: %u, load average at the end: %.2f\n", std::thread::hardware_concurrency(), load[0]);
  return 0;
}
