// The resource monitor: once a minute it samples the memory and processor use of the service
// and of the processes that work for it, appends the samples to the CSV file resources.log in
// the logs folder (GET /resources/history reads it), warns when a process grows far beyond its
// normal size, and has the allocator hand unused memory back when the service itself is large.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "workers/process_samples.h"

namespace tavrin::workers {

inline constexpr std::string_view kResourceLogHeader = "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs";
inline constexpr std::uintmax_t kResourceLogRotateBytes = 8 * 1024 * 1024;
inline constexpr std::uint64_t kDaemonWarnFootprintMb = 8000;
inline constexpr std::uint64_t kChildWarnFootprintMb = 15000;
inline constexpr std::uint64_t kCollectFootprintMb = 2500;
inline constexpr std::chrono::seconds kCollectMinGap{300};

// Appends one round: a file larger than 8 MiB is first renamed to "<name>.log.old" (a failure
// is ignored), a missing or empty file gets the header, then one line per sample and, with a
// swap reading, the line "<ts>,swap,,<mb>,,,". Creates missing folders. Errors carry the
// system's message.
Result<> append_resource_log(const std::filesystem::path& path, const std::string& timestamp,
                             const std::vector<ResourceSample>& samples,
                             std::optional<std::uint64_t> swap_mb);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; a time before 1970 counts as 1970-01-01T00:00:00Z.
std::string utc_timestamp_text(std::chrono::system_clock::time_point when);
std::string utc_timestamp_text();

// What a round reads and does, replaceable for tests.
struct ResourceMonitorSetup {
  std::filesystem::path log_path;                         // default: resources.log in the logs folder
  int self_pid = 0;                                       // default: this process
  std::function<std::vector<ResourceSample>()> sample;    // run on the blocking pool
  std::function<std::optional<std::uint64_t>()> swap_mb;  // run on the blocking pool
  std::function<void()> collect;  // the allocator's forced collection; run on the blocking pool
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::milliseconds interval{std::chrono::seconds(60)};
};

// The service's own setup: /proc samples, /proc/meminfo swap, mimalloc's collection when the
// process runs on mimalloc (nothing otherwise).
ResourceMonitorSetup default_resource_monitor_setup();

// One round's decisions after the samples are in: the leak warnings, the log append (its
// failure is logged), and whether to collect now, which updates `last_collect`.
bool resource_monitor_round(const ResourceMonitorSetup& setup, const std::string& timestamp,
                            const std::vector<ResourceSample>& samples, std::optional<std::uint64_t> swap_mb,
                            std::optional<std::chrono::steady_clock::time_point>& last_collect);

// Runs until the runtime ends: a round, then the interval, and so on. Logs its start line.
boost::asio::awaitable<void> run_resource_monitor(ResourceMonitorSetup setup);
boost::asio::awaitable<void> run_resource_monitor();

}  // namespace tavrin::workers
