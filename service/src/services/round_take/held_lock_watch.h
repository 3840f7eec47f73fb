// A take that meets a lock another program holds in the vault's repository (the person's git,
// an editor's git view) does not wait out a pause: the lock is watched, and once it is gone the
// rounds of that vault are tried again at once. Thread-safe.
#pragma once

#include <filesystem>
#include <functional>

namespace tavrin::services::round_take {

// Watches, on a thread of its own (started with the first), for the lock file `lock` of the vault
// at `root` to go; then the vault's rounds are marked to be tried again (held_lock_went) and
// `wake_ended_rounds` (ended_rounds.h) wakes whoever serves them. A lock watched already, or one
// gone already, is marked at once.
void watch_held_lock(const std::filesystem::path& root, const std::filesystem::path& lock);

// Whether a lock the rounds of the vault at `root` waited for has gone since the last call.
bool held_lock_went(const std::filesystem::path& root);

// Whether a lock of the vault's is being watched for a take (for tests).
bool watching_held_lock(const std::filesystem::path& root);

}  // namespace tavrin::services::round_take
