/*
 * Lowers this process's own soft limit, raises it through the function and compares the result
 * with what getrlimit reports. The starting limits are put back at the end.
 */
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tavrin::platform {
namespace {

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOneAndSaysWhatItWas) {
  rlimit start{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &start), 0);
  if (start.rlim_max != RLIM_INFINITY && start.rlim_max < 128) GTEST_SKIP() << "hard limit too low to lower";
  rlimit low = start;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  auto raised = raise_open_file_limit();
  ASSERT_TRUE(raised) << raised.error().to_string();
  EXPECT_EQ(raised->soft_before, 64u);
  EXPECT_EQ(raised->soft, raised->hard);
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, raised->hard);
  // The hard limit must stay untouched, as an unprivileged process that lowered it could not raise
  // it again.
  EXPECT_EQ(now.rlim_max, start.rlim_max);

  // Already at the hard limit: nothing changes.
  auto again = raise_open_file_limit();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->soft_before, again->soft);
  ::setrlimit(RLIMIT_NOFILE, &start);
}

}  // namespace
}  // namespace tavrin::platform
