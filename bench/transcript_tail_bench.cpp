// The tail of an agent transcript costs the same however long the transcript is: it walks from
// the end and stops once it has its messages. Measured on a 50 MB Claude Code transcript against
// the same call on its last 256 KiB; the program then checks, in the same run, that the long one
// stays within 1.5 times the short one and exits 1 when it does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "host_load.h"
#include "integrations/agents/transcript_tail.h"

namespace {

using tavrin::integrations::agents::transcript_tail;
using tavrin::models::AgentHarnessKind;

// Turns of a working session: the assistant says something and calls a tool, the tool's result
// comes back as a large user line.
const std::string& transcript() {
  static const std::string text = [] {
    std::string s;
    s.reserve(51 * 1024 * 1024);
    const std::string result(6000, 'r');
    for (int turn = 0; s.size() < 50 * 1024 * 1024; ++turn) {
      const std::string n = std::to_string(turn);
      s +=
          R"({"type":"assistant","isSidechain":false,"timestamp":"2026-03-01T09:30:00.000Z","message":{"role":)"
          R"("assistant","content":[{"type":"text","text":"Step )" +
          n +
          R"( of the money round: reading the ledger and the bills before the totals."},)"
          R"({"type":"tool_use","id":"toolu_)" +
          n +
          R"(","name":"Bash","input":{"command":"grep -n total Notes/money/ledger.md","description":"Totals"}}]}})"
          "\n";
      s +=
          R"({"type":"user","timestamp":"2026-03-01T09:30:01.000Z","message":{"role":"user","content":[{"type":)"
          R"("tool_result","tool_use_id":"toolu_)" +
          n + R"(","content":")" + result + "\"}]}}\n";
    }
    return s;
  }();
  return text;
}

std::string_view last_bytes(std::size_t n) {
  const std::string& t = transcript();
  return std::string_view(t).substr(t.size() - std::min(n, t.size()));
}

constexpr std::size_t kWindow = 256 * 1024;

void BM_TailOf50MB(benchmark::State& state) {
  const std::string_view text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(transcript_tail(AgentHarnessKind::claude, text, 5, 300));
}
BENCHMARK(BM_TailOf50MB)->Unit(benchmark::kMicrosecond);

void BM_TailOfLast256KiB(benchmark::State& state) {
  const std::string_view text = last_bytes(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(transcript_tail(AgentHarnessKind::claude, text, 5, 300));
}
BENCHMARK(BM_TailOfLast256KiB)->Unit(benchmark::kMicrosecond);

// The fastest of many alternating runs, so load on the machine hits both sides alike.
double best_ratio() {
  using Clock = std::chrono::steady_clock;
  const std::string_view whole = transcript();
  const std::string_view window = last_bytes(kWindow);
  auto time = [](std::string_view text) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(transcript_tail(AgentHarnessKind::claude, text, 5, 300));
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double best_whole = 1e9, best_window = 1e9;
  for (int i = 0; i < 300; ++i) {
    best_whole = std::min(best_whole, time(whole));
    best_window = std::min(best_window, time(window));
  }
  return best_whole / best_window;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ratio = best_ratio();
  std::printf("tail of 50 MB / tail of last 256 KiB: %.2f (limit 1.50)\n", ratio);
  return ratio <= 1.5 ? 0 : 1;
}
