/*
 * Feeds made-up /proc texts to the parse functions, where the exact numbers are known. It then
 * reads this process and a reaped child from the live /proc, where mostly lower bounds can be
 * checked.
 */
#include "platform/process_usage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// The blanks before the numbers vary, and VmPeak and RssFile are lines nobody asks for, so each
// value has to be found by its key.
constexpr std::string_view kStatus =
    "Name:\tollama\nUid:\t1000\t1000\t1000\t1000\nVmPeak:\t 999 kB\nVmRSS:\t  204800 kB\nRssAnon:\t  150000 "
    "kB\n"
    "RssFile:\t   54800 kB\nVmSwap:\t    1024 kB\n";

TEST(ParseProcessUsage, ReadsMemoryAndProcessorTimeWhateverTheName) {
  // A command name may hold blanks and parentheses; fields 14 and 15 count after the last ')'.
  const std::string stat =
      "4242 (odd) name) S 1 4242 4242 0 -1 4194560 500 0 0 0 1234 56 0 0 20 0 8 0 100 0 0\n";
  auto usage = parse_process_usage(kStatus, stat);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->rss_kb, 204800u);
  EXPECT_EQ(usage->swap_kb, 1024u);
  // utime 1234 plus stime 56.
  EXPECT_EQ(usage->cpu_ticks, 1290u);
  EXPECT_EQ(usage->uid, 1000u);
  // Private memory is the anonymous part, resident or swapped; time in 100-ns units.
  EXPECT_EQ(resource_sample_of(*usage, 100),
            (ProcessResourceSample{204800u * 1024, (150000u + 1024) * 1024, 1290u * 100'000}));
}

TEST(ParseProcessUsage, KernelThreadsHaveNoMemoryAndBrokenStatLinesDoNotRead) {
  auto kernel =
      parse_process_usage("Name:\tkthreadd\nUid:\t0\t0\t0\t0\n", "2 (kthreadd) S 0 0 0 0 -1 0 0 0 0 0 7 9 0");
  ASSERT_TRUE(kernel);
  // The status text has no Vm lines, which must read as 0 and not fail; the ticks are 7 + 9 = 16.
  EXPECT_EQ(kernel->rss_kb, 0u);
  EXPECT_EQ(kernel->cpu_ticks, 16u);
  // The first text has no parenthesis to count from; the second has 4 words after it where 13 are
  // needed.
  EXPECT_FALSE(parse_process_usage(kStatus, "4242 ollama S 1"));
  EXPECT_FALSE(parse_process_usage(kStatus, "4242 (ollama) S 1 2 3"));
}

TEST(ParseSwapUsedKb, IsTotalLessFree) {
  // 2097148 - 2000000 = 97148. A machine without swap gives 0, while absent lines give none.
  EXPECT_EQ(parse_swap_used_kb("MemTotal: 1 kB\nSwapTotal:  2097148 kB\nSwapFree:   2000000 kB\n"), 97148u);
  EXPECT_EQ(parse_swap_used_kb("SwapTotal: 0 kB\nSwapFree: 0 kB\n"), 0u);
  EXPECT_FALSE(parse_swap_used_kb("MemTotal: 1 kB\n"));
}

TEST(ReadProcessUsage, ReadsThisProcess) {
  auto self = read_process_usage(static_cast<int>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_GT(self->rss_kb, 0u);
  EXPECT_EQ(self->uid, static_cast<std::uint32_t>(::getuid()));
  EXPECT_NE(process_command_line(static_cast<int>(::getpid())), "");
  // /proc has no entry for process 0, so the files do not open.
  EXPECT_FALSE(read_process_usage(0));

  auto sample = process_resource_sample(static_cast<int>(::getpid()));
  ASSERT_TRUE(sample);
  EXPECT_GT(sample->working_set_bytes, 0u);
  EXPECT_GT(sample->private_bytes, 0u);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // The child must be reaped first: a zombie keeps its /proc entry and could still give a sample.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(process_resource_sample(static_cast<int>(child)), std::nullopt) << "a reaped child is gone";
}

}  // namespace
}  // namespace tavrin::platform
