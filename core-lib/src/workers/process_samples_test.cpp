/*
 * Checks labelling and the processor share with made-up figures, and the full pass against the
 * running test process. The share tests call make_sample directly with chosen times, so their
 * results do not depend on the machine's load.
 */
#include "workers/process_samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrin::workers {
namespace {

using namespace std::chrono_literals;

TEST(ProcessLabel, NamesTheServersByPathAndMcpServersByCommandLine) {
  struct Case {
    const char* program;
    const char* command_line;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"/usr/local/bin/ollama", "ollama serve", "ollama"},
      {"/opt/q/bin/ollama-runner", "ollama runner", "ollama"},
      {"/Apps/SwiftLM/bin/server", "", "SwiftLM"},
      {"/opt/quobel/bin/wirrel", "wirrel --port 1", "wirrel"},
      {"/usr/bin/quobeld", "quobeld mcp-server", "mcp-server"},
      {"/usr/bin/python3", "python3 fake_ollama_server.py", std::nullopt},
      {"/home/u/swiftlm/server", "", std::nullopt},  // the marker is case-sensitive
      {"/usr/bin/bash", "bash", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(process_label(c.program, c.command_line), c.label) << c.program;
}

// The calls build on each other: each one leaves its ticks and time as the base for the next
// sample of the same id, so their order matters.
TEST(ProcessSampler, ProcessorShareIsSinceThePreviousSampleOfTheSameProcess) {
  ProcessSampler sampler(1);
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  // 2048 * 1024 KB is 2048 MB resident, another 1024 MB swapped makes 3072, and 10,000 ticks at
  // 100 per second are 100 seconds.
  auto first = sampler.make_sample("ollama", 7, 2048 * 1024, 1024 * 1024, 10'000, 100, t0);
  EXPECT_EQ(first.cpu_pct, 0.0);
  EXPECT_EQ(first.rss_mb, 2048u);
  EXPECT_EQ(first.footprint_mb, 3072u);
  EXPECT_EQ(first.cpu_secs, 100u);
  // 30 processor seconds in 60 wall seconds: half a core.
  EXPECT_DOUBLE_EQ(sampler.make_sample("ollama", 7, 0, 0, 13'000, 100, t0 + 60s).cpu_pct, 50.0);
  // Processor time that went down (a new process under the same id) and no time passing give 0.
  EXPECT_EQ(sampler.make_sample("ollama", 7, 0, 0, 500, 100, t0 + 120s).cpu_pct, 0.0);
  // The base is now 500 ticks, so 900 is a rise, and it is the unchanged time alone that keeps the
  // share at 0.
  EXPECT_EQ(sampler.make_sample("ollama", 7, 0, 0, 900, 100, t0 + 120s).cpu_pct, 0.0);
  // Another process starts afresh.
  EXPECT_EQ(sampler.make_sample("wirrel", 8, 0, 0, 900, 100, t0 + 120s).cpu_pct, 0.0);
}

// Samples its own process id, which is sure to exist. What else runs on the machine is unknown, so
// the other samples are only checked not to be named "daemon".
TEST(ProcessSampler, SamplesTheServiceItselfFirst) {
  ProcessSampler sampler(static_cast<int>(::getpid()));
  auto samples = sampler.sample();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().name, "daemon");
  EXPECT_EQ(samples.front().pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_GE(samples.front().footprint_mb, samples.front().rss_mb);
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_NE(samples[i].name, "daemon");
}

}  // namespace
}  // namespace tavrin::workers
