// A questions-watcher pass that finds no change, over 10,000 question cards and 2,000
// bookkeeping notes, against a bare stat of the same files: the pass's own work (listing the
// folders, the comparison with the last pass) must stay small beside the stats. The program
// measures both sides in alternating runs of the same process, prints the ratio and exits 1
// when it passes 2.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "workers/questions_watcher/questions_watcher.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kIdentities = 10;
constexpr int kCardsPerIdentity = 1000;
constexpr int kPeriods = 40;
constexpr int kItemsPerPeriod = 49;  // with run.md: 50 notes per period, 2,000 in all
constexpr int kRounds = 7;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double bare_stat(const std::vector<fs::path>& files) {
  const auto t0 = Clock::now();
  std::size_t ok = 0;
  struct stat st {};
  for (const auto& f : files) ok += ::stat(f.c_str(), &st) == 0;
  if (ok != files.size()) std::fprintf(stderr, "stat'ed %zu of %zu files\n", ok, files.size());
  return seconds_since(t0);
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const platform::ScratchDir root_scratch("questions-watcher-bench", fs::temp_directory_path());
  const fs::path root = root_scratch.path();
  const fs::path registry = root / "Registry";
  std::vector<fs::path> files;
  for (int i = 0; i < kIdentities; ++i)
    for (int c = 0; c < kCardsPerIdentity; ++c) {
      files.push_back(registry / fmt::format("id{}", i) / "questions" / fmt::format("card-{}.md", c));
      testing::write_file(files.back(),
                          fmt::format("---\nslug: card-{}-{}\nstatus: open\nquestion: Why?\n---\n", i, c));
    }
  for (int p = 0; p < kPeriods; ++p) {
    const fs::path period = root / "Notes" / "bookkeeping" / (p % 2 ? "acme" : "") /
                            fmt::format("{}-{:02}", 2020 + p / 12, 1 + p % 12);
    files.push_back(period / "run.md");
    testing::write_file(files.back(), "---\nkind: period_close_run\nstatus: open\n---\n");
    for (int i = 0; i < kItemsPerPeriod; ++i) {
      files.push_back(period / "items" / fmt::format("item-{}.md", i));
      testing::write_file(files.back(), "---\nkind: receipt\namount: 12,50\n---\n");
    }
  }

  services::RegistryOpenOptions options;
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  auto opened = services::open_registry_database(registry, root / "registry_index.sqlite", options);
  if (!opened) {
    std::fprintf(stderr, "index: %s\n", opened.error().to_string().c_str());
    return 2;
  }
  auto slot = std::make_shared<workers::RegistryIndexSlotHandle::element_type>();
  utils::Runtime rt(2);
  utils::block_on(rt, slot->set(std::make_shared<services::RegistryIndex>(std::move(*opened))));
  workers::QuestionsWatcher watcher(registry, {}, slot);
  utils::block_on(rt, watcher.run_pass());  // indexes everything once; later passes see no change

  std::vector<double> passes, stats;
  for (int r = 0; r < kRounds; ++r) {
    stats.push_back(bare_stat(files));
    const auto t0 = Clock::now();
    utils::block_on(rt, watcher.run_pass());
    passes.push_back(seconds_since(t0));
  }
  std::sort(passes.begin(), passes.end());
  std::sort(stats.begin(), stats.end());
  const double pass = passes[kRounds / 2], floor = stats[kRounds / 2];
  const double ratio = pass / floor;
  std::printf("%zu files: pass without changes %.2f ms, bare stat %.2f ms, ratio %.2f (limit 2)\n",
              files.size(), pass * 1000, floor * 1000, ratio);
  return ratio <= 2.0 ? 0 : 1;
}
