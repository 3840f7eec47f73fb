/*
 * Checks the mapping from errno to kind through both io_error overloads, and the exact text for
 * one errno.
 */
#include "utils/files/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavrin::utils {
namespace {

TEST(IoError, KindFollowsTheErrnoAndTheTextStays) {
  // EACCES and ENOSPC have no case of their own in errno_kind and cover its default branch.
  const std::pair<int, ErrorKind> cases[] = {
      {ENOENT, ErrorKind::not_found},    {ENOTDIR, ErrorKind::not_found},
      {ETIMEDOUT, ErrorKind::timed_out}, {ECONNREFUSED, ErrorKind::refused},
      {ECONNRESET, ErrorKind::dropped},  {EPIPE, ErrorKind::dropped},
      {EBUSY, ErrorKind::busy},          {EAGAIN, ErrorKind::busy},
      {ECANCELED, ErrorKind::cancelled}, {EACCES, ErrorKind::io},
      {ENOSPC, ErrorKind::io},
  };
  for (const auto& [errno_value, kind] : cases) {
    EXPECT_EQ(io_error(errno_value).kind(), kind) << errno_value;
    // The same number wrapped in a generic error_code must be unwrapped to the same kind.
    EXPECT_EQ(io_error(std::error_code(errno_value, std::generic_category())).kind(), kind) << errno_value;
  }
  EXPECT_EQ(io_error(ENOENT).to_string(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavrin::utils
