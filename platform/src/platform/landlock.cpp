/*
 * Wraps the raw Landlock system calls and builds two self-imposed restrictions on them. Each goes
 * the same way: set no_new_privs, create a ruleset naming what is handled, add rules for the
 * exceptions if there are any, then apply it to the caller. What is applied cannot be undone and
 * passes to programs started later, so callers finish whatever needs wider access first.
 */
#include "platform/landlock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/environment.h"

namespace tavrin::platform {

namespace {

constexpr int kNetworkRulesAbi = 4;
constexpr std::uint64_t kAccessNetConnectTcp = 1U << 1;
constexpr std::uint64_t kAccessFsResolveUnix = 1U << 16;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1U << 0;
constexpr std::uint64_t kScopeSignal = 1U << 1;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;

// The kernel's struct landlock_ruleset_attr as of ABI 6.
struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};
// Packed to match the kernel's layout of 12 bytes; ordinary alignment would pad it to 16.
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access = 0;
  std::int32_t parent_fd = -1;
};
struct NetPortAttr {
  std::uint64_t allowed_access = 0;
  std::uint64_t port = 0;
};

int kernel_landlock_abi() {
#ifdef SYS_landlock_create_ruleset
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the version */);
  return abi < 0 ? 0 : static_cast<int>(abi);
#else
  return 0;
#endif
}

int create_ruleset(const RulesetAttr& attr) {
#ifdef SYS_landlock_create_ruleset
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0U));
#else
  (void)attr;
  errno = ENOSYS;
  return -1;
#endif
}

bool add_rule(int ruleset, int type, const void* rule) {
#ifdef SYS_landlock_add_rule
  return ::syscall(SYS_landlock_add_rule, ruleset, type, rule, 0U) == 0;
#else
  (void)ruleset, (void)type, (void)rule;
  errno = ENOSYS;
  return false;
#endif
}

bool restrict_self(int ruleset) {
#ifdef SYS_landlock_restrict_self
  return ::syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
#else
  (void)ruleset;
  errno = ENOSYS;
  return false;
#endif
}

bool no_new_privileges(std::string& why) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) return true;
  why = fmt::format("no_new_privs: {}", std::strerror(errno));
  return false;
}

}  // namespace

int landlock_abi() {
  int abi = kernel_landlock_abi();
  // The variable can only lower the answer: with a kernel at 6, "4" gives 4 and "9" gives 6. Text
  // that is no number reads as 0, which means no Landlock.
  if (const auto cap = env_text("QUOBEL_LANDLOCK_ABI")) abi = std::min(abi, std::atoi(cap->c_str()));
  return std::max(abi, 0);
}

bool landlock_fences_unix_sockets() {
  // A kernel pretended older than this one (QUOBEL_LANDLOCK_ABI) is taken to have no such fence.
  const int abi = landlock_abi();
  if (abi < 1 || kernel_landlock_abi() > abi) return false;
  RulesetAttr attr;
  attr.handled_access_fs = kAccessFsResolveUnix;
  // Support is probed by asking for a ruleset with this right, which a kernel that does not know
  // it refuses. Creating one restricts nothing until it is applied.
  const int fd = create_ruleset(attr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool landlock_fences_tcp() {
  return landlock_abi() >= kNetworkRulesAbi;
}

bool landlock_scope_self(std::string& why) {
  if (!no_new_privileges(why)) return false;
  RulesetAttr attr;
  attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  const int fd = create_ruleset(attr);
  if (fd < 0 || !restrict_self(fd)) {
    // The message is made before close, which could overwrite errno.
    why = fmt::format("Landlock's scoping cannot be applied: {}", std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool landlock_fence(const std::vector<std::uint16_t>& ports,
                    const std::vector<std::filesystem::path>& socket_folders, std::string& why) {
  RulesetAttr attr;
  if (landlock_fences_tcp()) attr.handled_access_net = kAccessNetConnectTcp;
  if (landlock_fences_unix_sockets()) attr.handled_access_fs = kAccessFsResolveUnix;
  // The kernel refuses a ruleset that handles nothing, so this case ends here as a success, before
  // no_new_privs is set.
  if (attr.handled_access_net == 0 && attr.handled_access_fs == 0) return true;
  if (!no_new_privileges(why)) return false;
  const int ruleset = create_ruleset(attr);
  if (ruleset < 0) {
    why = fmt::format("Landlock's rules cannot be made: {}", std::strerror(errno));
    return false;
  }
  bool made = true;
  // With TCP handled and no ports given, no rule is added and every TCP connect is denied.
  if (attr.handled_access_net != 0)
    for (std::uint16_t port : ports) {
      const NetPortAttr rule{kAccessNetConnectTcp, port};
      if (!add_rule(ruleset, kRuleNetPort, &rule)) {
        why = fmt::format("the rule for port {}: {}", port, std::strerror(errno));
        made = false;
      }
    }
  if (attr.handled_access_fs != 0)
    for (const std::filesystem::path& folder : socket_folders) {
      const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // what is not there holds no socket
      const PathBeneathAttr rule{kAccessFsResolveUnix, fd};
      // The rule covers everything beneath the folder and keeps its own hold on it, so the
      // descriptor can be closed right after.
      if (!add_rule(ruleset, kRulePathBeneath, &rule)) {
        why = fmt::format("the rule for {}: {}", folder.string(), std::strerror(errno));
        made = false;
      }
      ::close(fd);
    }
  // Applied only when every rule went in, since a missing one would deny something the caller
  // asked to allow. After a failure the process is unfenced but keeps no_new_privs, and `why`
  // tells of the last rule that failed.
  if (made && !restrict_self(ruleset)) {
    why = fmt::format("Landlock's rules cannot be applied: {}", std::strerror(errno));
    made = false;
  }
  ::close(ruleset);
  return made;
}

}  // namespace tavrin::platform
