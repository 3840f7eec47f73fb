/*
 * Pins down which processes are listed, what they are called and how their processor share is
 * worked out. Most tests feed made-up figures and a fixed steady clock, so the expected values are
 * exact; two read the real system and look chiefly for the test process itself. Each processor
 * share depends on the previous call, held in the sampler or the table, so the order of calls
 * within those tests matters.
 */
#include "workers/process_samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process_usage.h"

namespace tavrin::workers {
namespace {

using namespace std::chrono_literals;

TEST(ProcessLabel, NamesTheServersByPathAndMcpServersByCommandLine) {
  struct Case {
    const char* program;
    const char* command_line;
    std::optional<std::string> label;
  };
  // The path markers are sought in the program only: python3 running fake_ollama_server.py gets no
  // label although its command line holds "ollama". A marker needs its slash in front but may go
  // on after the name, as "/ollama-runner" does.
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

TEST(ProcessSampler, ProcessorShareIsSinceThePreviousSampleOfTheSameProcess) {
  ProcessSampler sampler(1);
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  // The sizes are in KB and the processor time in ticks: 2048 * 1024 KB is 2048 MB resident, the
  // swap adds 1024 MB to give 3072, and 10,000 ticks at 100 a second are 100 seconds.
  auto first = sampler.make_sample("ollama", 7, 2048 * 1024, 1024 * 1024, 10'000, 100, t0);
  EXPECT_EQ(first.cpu_pct, 0.0);
  EXPECT_EQ(first.rss_mb, 2048u);
  EXPECT_EQ(first.footprint_mb, 3072u);
  EXPECT_EQ(first.cpu_secs, 100u);
  // 30 processor seconds in 60 wall seconds: half a core.
  EXPECT_DOUBLE_EQ(sampler.make_sample("ollama", 7, 0, 0, 13'000, 100, t0 + 60s).cpu_pct, 50.0);
  // Processor time that went down (a new process under the same id) and no time passing give 0.
  EXPECT_EQ(sampler.make_sample("ollama", 7, 0, 0, 500, 100, t0 + 120s).cpu_pct, 0.0);
  // The call before left 500 ticks at this same instant, so 400 ticks have no elapsed time to be
  // divided by.
  EXPECT_EQ(sampler.make_sample("ollama", 7, 0, 0, 900, 100, t0 + 120s).cpu_pct, 0.0);
  // Another process starts afresh.
  EXPECT_EQ(sampler.make_sample("wirrel", 8, 0, 0, 900, 100, t0 + 120s).cpu_pct, 0.0);
}

TEST(ProcessSampler, SamplesTheServiceItselfFirst) {
  ProcessSampler sampler(static_cast<int>(::getpid()));
  auto samples = sampler.sample();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().name, "daemon");
  EXPECT_EQ(samples.front().pid, static_cast<std::uint32_t>(::getpid()));
  // The footprint is resident memory plus swap, so it cannot be the smaller one.
  EXPECT_GE(samples.front().footprint_mb, samples.front().rss_mb);
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_NE(samples[i].name, "daemon");
}

TEST(AppProcesses, KeepsTheServiceAndWhatLiesUnderItsFolder) {
  // Pid 10 lies outside the folder and is kept as the service itself. Pid 11 is kept despite its
  // capitals, 12 only shares the folder's first letters, 16 has no path and 18 is the folder, not
  // something below it. Rows without a user id are not left out for that.
  const std::vector<AppProcessEntry> snapshot{
      {10, "/usr/lib/quobel/quobeld", {"quobeld", "daemon"}},
      {11, "/Opt/App/ollama", {"/Opt/App/ollama", "serve"}},
      {12, "/opt/AppData/x", {"x"}},
      {13, "/opt/app/quobeld", {"/opt/app/quobeld", "mcp-server"}},
      {14, "/opt/app/tools/node", {"/opt/app/tools/node", "--x"}},
      {15, "/opt/app/gone", {"gone"}},
      {16, "", {"kthread"}},
      {17, "/opt/app/bin/wirrel", {"wirrel", "--port", "1"}},
      {18, "/opt/app", {"app"}},
      // Another service run of this install (another vault's) and another person's helper.
      {19, "/opt/app/quobeld", {"/opt/app/quobeld", "daemon", "--port", "0"}},
      {20, "/opt/app/bin/wirrel", {"wirrel"}, static_cast<std::uint32_t>(::getuid()) + 1},
  };
  // Each entry holds resident bytes, private bytes and processor time in units of 100 ns: 300u <<
  // 20 is 300 MiB and 50,000,000 units are 5 seconds. Pid 15 has no entry, so it drops out for
  // want of figures; 12, 16, 18, 19 and 20 have one, so their absence can come only from the
  // selection rules.
  std::map<int, platform::ProcessResourceSample> figures{{10, {300u << 20, 200u << 20, 50'000'000}},
                                                         {11, {1u << 30, 1u << 29, 0}},
                                                         {12, {1, 1, 1}},
                                                         {13, {1u << 20, 1u << 20, 0}},
                                                         {14, {5u << 20, 0, 0}},
                                                         {16, {1, 1, 1}},
                                                         {17, {1, 1, 1}},
                                                         {18, {1, 1, 1}},
                                                         {19, {1, 1, 1}},
                                                         {20, {1, 1, 1}}};
  // Captures by reference, so changes to the figures between passes show in the next pass.
  auto resource = [&](int pid) -> std::optional<platform::ProcessResourceSample> {
    auto it = figures.find(pid);
    if (it == figures.end()) return std::nullopt;
    return it->second;
  };
  AppProcessTable table;
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  auto first = sample_app_processes_in(table, 10, "/opt/app", snapshot, t0, resource);
  std::vector<std::pair<std::uint32_t, std::string>> named;
  for (const auto& p : first) named.emplace_back(p.pid, p.name);
  EXPECT_EQ(named, (std::vector<std::pair<std::uint32_t, std::string>>{
                       {10, "daemon"}, {11, "ollama"}, {13, "mcp-server"}, {14, "node"}, {17, "wirrel"}}));
  EXPECT_EQ(first[0].working_set_mib, 300u);
  EXPECT_EQ(first[0].private_mib, 200u);
  EXPECT_EQ(first[0].cpu_seconds, 5u);
  for (const auto& p : first) EXPECT_EQ(p.cpu_percent, 0.0) << p.name;

  // Half a second later: the daemon used a quarter second (50 %); pid 11 is a new process now,
  // whose processor time is below the stored one.
  figures[10].cpu_time_100ns += 2'500'000;
  figures[11].cpu_time_100ns = 0;
  // One processor second within the half second between the passes is two full cores, 200 %. Pid
  // 14 is the fourth row kept, hence index 3 below.
  figures[14].cpu_time_100ns = 10'000'000;
  auto second = sample_app_processes_in(table, 10, "/opt/app", snapshot, t0 + 500ms, resource);
  ASSERT_EQ(second.size(), 5u);
  EXPECT_DOUBLE_EQ(second[0].cpu_percent, 50.0);
  EXPECT_EQ(second[1].cpu_percent, 0.0);
  EXPECT_DOUBLE_EQ(second[3].cpu_percent, 200.0);
  figures[11].cpu_time_100ns = 0;
  figures[11] = {1, 1, 0};
  // The service's pid is not in this snapshot, and no row is made up for it.
  auto reused =
      sample_app_processes_in(table, 10, "/opt/app", {{11, "/opt/app/ollama", {}}}, t0 + 1s, [](int) {
        return platform::ProcessResourceSample{1, 1, 0};
      });
  ASSERT_EQ(reused.size(), 1u);
  EXPECT_EQ(reused[0].cpu_percent, 0.0);

  // Without a known folder only the service is kept.
  EXPECT_EQ(sample_app_processes_in(table, 10, std::nullopt, snapshot, t0, resource).size(), 1u);
}

TEST(AppProcesses, RoleNames) {
  EXPECT_TRUE(exe_under_folder("C:\\App\\ollama.exe", "c:\\app"));
  EXPECT_FALSE(exe_under_folder("C:\\AppData\\x.exe", "c:\\app"));
  // The folder itself does not count as lying below it.
  EXPECT_FALSE(exe_under_folder("/opt/app", "/opt/app"));
  EXPECT_EQ(app_process_role(false, "C:\\App\\tools\\node.exe", {"--x"}), "node");
  EXPECT_EQ(app_process_role(false, "/opt/x/SwiftLM.bin", {}), "SwiftLM");
  // Here the role comes from the command line and not from the path, whose stem is "runner".
  EXPECT_EQ(app_process_role(false, "/opt/x/runner", {"/other/daemon", "-v"}), "daemon");
  EXPECT_EQ(app_process_role(true, "/anywhere/else", {}), "daemon");
  // Without a program path there is no role, even when the command line has a name.
  EXPECT_EQ(app_process_role(false, "", {"x"}), std::nullopt);
}

TEST(AppProcesses, TheRealPassListsTheServiceItself) {
  auto samples = sample_app_processes();
  bool self = false;
  // What else runs on the machine is unknown, so only the test's own row is looked for.
  for (const auto& p : samples)
    self = self || (p.pid == static_cast<std::uint32_t>(::getpid()) && p.name == "daemon");
  EXPECT_TRUE(self);
}

}  // namespace
}  // namespace tavrin::workers
