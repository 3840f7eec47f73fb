/*
 * Reads the process's open-file limits and lifts the soft one to the hard one, with one getrlimit
 * and at most one setrlimit. The hard limit itself is passed back unchanged; where it is
 * unlimited, the kernel's ceiling read from /proc serves as the finite target instead.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace tavrin::platform {
namespace {

Error system_error(const char* what) {
  // Taken first, since building the message may itself change errno.
  const int err = errno;
  return Error(ErrorKind::io, std::string(what) + ": " + std::strerror(err));
}

// The most descriptors the kernel gives one process; setrlimit refuses more than this.
rlim_t kernel_most() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long most = 0;
  if (in >> most && most > 0) return static_cast<rlim_t>(most);
  return 1048576;  // the kernel's built-in default
}

}  // namespace

Result<OpenFileLimit> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail(system_error("Failed to read the open-file limit"));
  OpenFileLimit out{limit.rlim_cur, limit.rlim_cur, limit.rlim_max};
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? kernel_most() : limit.rlim_max;
  out.hard = target;
  // An unlimited soft limit compares as larger than any target, so it is tested apart and still
  // set to the finite target.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= target) return out;
  limit.rlim_cur = target;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail(system_error("Failed to raise the open-file limit"));
  out.soft = target;
  return out;
}

}  // namespace tavrin::platform
