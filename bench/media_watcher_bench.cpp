// An idle media-watcher scan over 100,000 photos that were all taken in already, against a plain
// recursive readdir-and-stat walk of the same tree: the scan's own work (the name rules, the
// kinds, the path texts and the look-up in the set of handled files) must stay small beside the
// walk. Both sides run in alternating rounds of the same process; the program prints the ratio of
// the medians and exits 1 when it passes 2.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "workers/media_watcher/media_candidates.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kFolders = 100;
constexpr int kPerFolder = 1000;
constexpr int kRounds = 5;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double plain_walk(const fs::path& root) {
  const auto t0 = Clock::now();
  std::size_t files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++files;
  }
  if (files != kFolders * kPerFolder) std::fprintf(stderr, "walk saw %zu files\n", files);
  return seconds_since(t0);
}

double idle_scan(const fs::path& media_dir, const fs::path& root,
                 const std::unordered_set<std::string>& done) {
  const auto t0 = Clock::now();
  const auto candidates = workers::collect_media_candidates(media_dir, {root});
  const auto fresh = workers::new_media_files(candidates, done);
  if (!fresh.empty()) std::fprintf(stderr, "idle scan found %zu new files\n", fresh.size());
  return seconds_since(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const platform::ScratchDir base_scratch("media-watcher-bench", fs::temp_directory_path());
  const fs::path base = base_scratch.path();
  const fs::path root = base / "Pictures";
  const fs::path media_dir = base / "Media";
  fs::create_directories(media_dir);
  std::unordered_set<std::string> done;
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = root / fmt::format("{:04}", 2000 + f / 12) / fmt::format("album {}", f);
    fs::create_directories(dir);
    for (int i = 0; i < kPerFolder; ++i) {
      const fs::path file = dir / fmt::format("IMG_{:05}.{}", i, i % 7 == 0 ? "HEIC" : "jpg");
      std::ofstream(file).put('x');
      done.insert(services::path_text(file));
    }
  }

  std::vector<double> walks, scans;
  for (int r = 0; r < kRounds; ++r) {
    walks.push_back(plain_walk(root));
    scans.push_back(idle_scan(media_dir, root, done));
  }
  const double walk = median(walks), scan = median(scans);
  std::printf("plain walk %.3f s, idle scan %.3f s, ratio %.2f (limit 2)\n", walk, scan, scan / walk);
  return scan / walk <= 2.0 ? 0 : 1;
}
