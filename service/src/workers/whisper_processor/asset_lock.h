// The advisory lock of an asset note being transcribed: the frontmatter key `lock` holds
// "<host>:<pid>:<unix seconds>", written when the speech worker takes the note. Scans use it to
// leave a note that is being worked on alone and to take back a note whose worker is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "models/asset_frontmatter.h"

namespace tavrin::workers {

// "<host name>:<this process's id>:<now in Unix seconds>"; host "unknown" when unreadable.
std::string make_asset_lock_value();

// True when the note's lock belongs to a holder that is gone and may be ignored (a warning says
// why); false without a lock, for a lock of this process, for a live process of this host, for
// another host's lock younger than 3601 s, and for a value it cannot read.
bool asset_lock_is_stale(const models::AssetFrontmatter& note);

namespace detail {
// What the staleness rule asks of the machine, so that tests can stand in for it.
struct LockFacts {
  std::uint32_t own_pid = 0;
  std::optional<std::string> host;
  std::int64_t now_secs = 0;
  std::function<bool(std::uint32_t)> process_alive;
};
bool asset_lock_is_stale_with(const std::optional<std::string>& lock, const LockFacts& facts);
}  // namespace detail

}  // namespace tavrin::workers
