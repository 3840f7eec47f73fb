#include "platform/sandbox_processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/layer_keeper.h"

namespace tavrin::platform {
namespace {

// The stat line as the kernel writes it, the command's name holding what may confuse a reader.
TEST(StatStartTicks, IsReadAfterTheNameWhateverItHolds) {
  const std::string rest =
      " 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 98765 1234 56 18446744073709551615";
  struct Row {
    std::string stat;
    std::optional<std::uint64_t> start;
  } rows[] = {
      {"42 (sh) S" + rest, 98765},
      {"42 (a) (b) R S) S" + rest, 98765},  // a name with ") " in it
      {"42 (sh) Z" + rest, std::nullopt},   // a zombie has ended
      {"42 (sh) S 1 1 1", std::nullopt},    // cut short
      {"42 sh S" + rest, std::nullopt},     // no name
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(stat_start_ticks(row.stat), row.start) << row.stat;
}

TEST(ProcessStamp, NamesTheVeryProcess) {
  const auto self = process_stamp(::getpid());
  ASSERT_TRUE(self);
  EXPECT_TRUE(stamp_runs(*self));
  EXPECT_FALSE(stamp_runs(ProcessStamp{self->pid, self->start + 1})) << "another process with its id";
  EXPECT_FALSE(process_stamp(0));
  EXPECT_FALSE(process_stamp(-1));
}

std::uint64_t user_namespace_of(pid_t pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid) + "/ns/user").c_str(), &st) == 0 ? st.st_ino : 0;
}

// A process in a user namespace of its own (as a keeper holds one) with a child in a namespace
// below it (as a sandbox makes one): both are found under the first namespace, the holder left
// out when it is named, and ending them ends them.
TEST(ProcessesInUserNamespaces, FindsThoseInAndBelowAndEndsThem) {
  if (std::system(
          "/usr/bin/unshare --user --map-root-user -- /usr/bin/unshare --user -- /bin/true 2>/dev/null") != 0)
    GTEST_SKIP() << "the kernel gives no user namespace within one here";
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::execl("/usr/bin/unshare", "unshare", "--user", "--map-root-user", "--", "/bin/sh", "-c",
            "unshare --user -- sleep 300 & wait", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::uint64_t ns = 0;
  std::vector<HeldNamespaceProcess> found;
  // Until the holder's namespace is made and its child is in one below.
  while (std::chrono::steady_clock::now() < deadline) {
    ns = user_namespace_of(holder);
    if (ns != 0 && ns != user_namespace_of(::getpid())) {
      found = processes_in_user_namespaces({ns}, {});
      if (found.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(found.size(), 2u) << "the holder and its sandboxed child";
  for (const HeldNamespaceProcess& p : found) EXPECT_EQ(p.user_ns, ns);
  const auto holder_stamp = process_stamp(holder);
  ASSERT_TRUE(holder_stamp);
  const auto below = processes_in_user_namespaces({ns}, {*holder_stamp});
  ASSERT_EQ(below.size(), found.size() - 1);
  EXPECT_NE(below[0].process.pid, holder);
  EXPECT_TRUE(processes_in_user_namespaces({ns + 1000000}, {}).empty());

  std::vector<ProcessStamp> all;
  for (const HeldNamespaceProcess& p : found) all.push_back(p.process);
  EXPECT_EQ(end_processes(all), all.size());
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  // The child reparented away is gone too (or a zombie nobody reaps, which holds no namespace).
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!processes_in_user_namespaces({ns}, {}).empty() && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(processes_in_user_namespaces({ns}, {}).empty());
  EXPECT_EQ(end_processes(all), 0u) << "an ended process is signalled again";
}

}  // namespace
}  // namespace tavrin::platform
