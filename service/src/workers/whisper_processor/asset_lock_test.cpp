#include "workers/whisper_processor/asset_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/log_capture.h"
#include "platform/host.h"

namespace tavrin::workers {
namespace {

using detail::LockFacts;

// Own pid 100 on host "studio"; pid 200 runs there, every other pid is gone; now is 10'000.
LockFacts facts() {
  return {100, std::string("studio"), 10'000, [](std::uint32_t pid) { return pid == 100 || pid == 200; }};
}

TEST(AssetLock, StalenessRule) {
  struct Case {
    std::optional<std::string> lock;
    bool stale;
    const char* warning;  // the line a stale verdict logs
  } cases[] = {
      {std::nullopt, false, nullptr},
      {"studio:300", false, nullptr},       // two parts
      {"elsewhere:100:0", false, nullptr},  // this process, whatever host and time
      {"studio:200:0", false, nullptr},     // live process of this host
      {"studio:300:9999", true,
       "Lock holder pid 300 is no longer running (this host): studio:300:9999. Ignoring lock."},
      {"studio:+300:9999", true, nullptr},
      {"laptop:300:6400", false, nullptr},  // foreign, 3600 s old
      {"laptop:300:6399", true, "Lock is stale (3601s old, foreign host): laptop:300:6399. Ignoring lock."},
      {"laptop:300:+6399", true, nullptr},
      {"laptop:300:later", false, nullptr},  // time not a number
      {"studio:abc:100", true, nullptr},     // unreadable pid: judged by age
      {"studio:abc:9000", false, nullptr},
      {"laptop:300:6399:extra", true, nullptr},  // further parts are ignored
      {"studio:-300:100", true, nullptr},
  };
  for (const auto& c : cases) {
    log::LogCapture capture;
    EXPECT_EQ(detail::asset_lock_is_stale_with(c.lock, facts()), c.stale) << c.lock.value_or("(none)");
    if (c.warning) {
      EXPECT_TRUE(capture.contains(c.warning)) << *c.lock;
    }
  }
}

TEST(AssetLock, UnreadableHostJudgesEveryLockByAge) {
  LockFacts no_host = facts();
  no_host.host = std::nullopt;
  EXPECT_TRUE(detail::asset_lock_is_stale_with(std::string("studio:300:6399"), no_host));
  EXPECT_FALSE(detail::asset_lock_is_stale_with(std::string("studio:300:9999"), no_host));
  no_host.host = std::string();
  EXPECT_FALSE(detail::asset_lock_is_stale_with(std::string(":300:9999"), no_host));
}

TEST(AssetLock, OwnFreshValueIsNeverStale) {
  models::AssetFrontmatter note;
  note.lock = make_asset_lock_value();
  const std::string host = platform::host_name().value_or("unknown");
  EXPECT_TRUE(note.lock->starts_with(host + ":" + std::to_string(::getpid()) + ":")) << *note.lock;
  EXPECT_FALSE(asset_lock_is_stale(note));
}

}  // namespace
}  // namespace tavrin::workers
