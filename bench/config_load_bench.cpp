// A cached configuration load (the hot path of most requests) against a full read and parse.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmark_bounds.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"

namespace {
namespace fs = std::filesystem;

fs::path setup_dir() {
  static fs::path dir = [] {
    // The run's own folder, removed when the run ends.
    static const tavrin::platform::ScratchDir scratch("config-bench", fs::temp_directory_path());
    fs::path d = scratch.path();
    setenv("TV_CONFIG_DIR", d.c_str(), 1);
    auto c = tavrin::services::load_app_config();
    c->identities.resize(3);
    c->selected_assets = {"voicememos", "photos"};
    (void)tavrin::services::config_save_and_cache(*c);
    return d;
  }();
  return dir;
}

void BM_LoadCached(benchmark::State& state) {
  setup_dir();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::services::load_app_config());
}
BENCHMARK(BM_LoadCached);

void BM_LoadParsed(benchmark::State& state) {
  setup_dir();
  for (auto _ : state) {
    tavrin::services::invalidate_app_config_cache();
    benchmark::DoNotOptimize(tavrin::services::load_app_config());
  }
}
BENCHMARK(BM_LoadParsed);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_benchmarks(argc, argv, {});
}
