/*
 * Runs an endless loop that samples processes and swap on the blocking pool, passes the readings
 * to resource_monitor_round and then sleeps for the interval. The round warns about large
 * footprints, appends to the CSV log and decides whether the allocator should collect; the loop
 * carries that out, again on the blocking pool. The time of the last collection lives in the loop
 * and goes to each round by reference. The column order and time format written here are what
 * resource_history.cpp parses, so the two must change together.
 */
#include "workers/resource_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "base/log.h"
#include "platform/owned_fd.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/io_error.h"
#include "utils/files/paths.h"
#include "utils/free_memory.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::resource_monitor";

// Fields go out unquoted in the order of kResourceLogHeader, and the history reader splits at each
// comma, so a name must not contain one.
std::string sample_line(const std::string& ts, const ResourceSample& s) {
  return fmt::format("{},{},{},{},{},{:.1f},{}\n", ts, s.name, s.pid, s.rss_mb, s.footprint_mb, s.cpu_pct,
                     s.cpu_secs);
}

Result<> write_all(int fd, std::string_view text) {
  if (const int err = platform::write_all(fd, text); err != 0) return fail(utils::io_error(err));
  return {};
}

}  // namespace

Result<> append_resource_log(const std::filesystem::path& path, const std::string& timestamp,
                             const std::vector<ResourceSample>& samples,
                             std::optional<std::uint64_t> swap_mb) {
  std::error_code ec;
  // An error here is dropped; if the folder is still missing, open below fails and reports it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  auto size = std::filesystem::file_size(path, ec);
  // A missing file sets ec and skips this. Exactly 8,388,608 bytes stay; one byte more rotates and
  // replaces an earlier .old file.
  if (!ec && size > kResourceLogRotateBytes) {
    auto old = path;
    old.replace_extension("log.old");
    std::filesystem::rename(path, old, ec);  // a failure is tried again next round
  }
  // Asked again because the rename changes the answer: after it the file is missing and needs a
  // header, while after a failed rename the large file goes on without a second one.
  size = std::filesystem::file_size(path, ec);
  const bool needs_header = ec || size == 0;

  std::string text;
  if (needs_header) text = fmt::format("{}\n", kResourceLogHeader);
  for (const auto& s : samples) text += sample_line(timestamp, s);
  // The blanks keep all seven columns; the history reader drops lines with fewer than six.
  if (swap_mb) text += fmt::format("{},swap,,{},,,\n", timestamp, *swap_mb);

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(utils::io_error(errno));
  // The result is held so that the descriptor is closed after a failed write too.
  auto written = write_all(fd, text);
  ::close(fd);
  return written;
}

// The fixed widths matter, as the history reader cuts the fields out by position.
std::string utc_timestamp_text(std::chrono::system_clock::time_point when) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  std::time_t t = secs > 0 ? static_cast<std::time_t>(secs) : 0;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string utc_timestamp_text() {
  return utc_timestamp_text(std::chrono::system_clock::now());
}

ResourceMonitorSetup default_resource_monitor_setup() {
  ResourceMonitorSetup setup;
  setup.log_path = utils::app_logs_dir() / "resources.log";
  setup.self_pid = static_cast<int>(::getpid());
  // std::function needs a copyable callable; with a shared pointer, copies of the setup use one
  // sampler.
  auto sampler = std::make_shared<ProcessSampler>(setup.self_pid);
  setup.sample = [sampler] { return sampler->sample(); };
  setup.swap_mb = [] { return read_swap_used_mb(); };
  setup.collect = utils::return_free_memory;
  setup.now = [] { return std::chrono::steady_clock::now(); };
  return setup;
}

bool resource_monitor_round(const ResourceMonitorSetup& setup, const std::string& timestamp,
                            const std::vector<ResourceSample>& samples, std::optional<std::uint64_t> swap_mb,
                            std::optional<std::chrono::steady_clock::time_point>& last_collect) {
  for (const auto& s : samples) {
    // The service is picked out by name here, but by pid for the collection below.
    const std::uint64_t limit = s.name == "daemon" ? kDaemonWarnFootprintMb : kChildWarnFootprintMb;
    if (s.footprint_mb > limit)
      TV_WARN(kLog,
              "resource_monitor: {} (pid {}) footprint {} MB (RSS {} MB) exceeds threshold — possible "
              "leak/runaway",
              s.name, s.pid, s.footprint_mb, s.rss_mb);
  }
  if (auto appended = append_resource_log(setup.log_path, timestamp, samples, swap_mb); !appended)
    TV_ERROR(kLog, "resource_monitor: failed to write {}: {}", setup.log_path.string(),
             appended.error().to_string());

  // Only the first sample of our own process counts.
  for (const auto& s : samples) {
    if (static_cast<int>(s.pid) != setup.self_pid) continue;
    if (s.footprint_mb <= kCollectFootprintMb) return false;
    const auto now = setup.now();
    // A gap of exactly 300 s is enough. With no earlier collection, the first large round collects
    // at once.
    if (last_collect && now - *last_collect < kCollectMinGap) return false;
    TV_INFO(
        kLog,
        "resource_monitor: daemon footprint {} MB exceeds purge threshold ({} MB) — forcing mimalloc collect",
        s.footprint_mb, kCollectFootprintMb);
    // Set before the caller has collected; the paths that return false leave it alone.
    last_collect = now;
    return true;
  }
  return false;
}

// Taking setup by value lets the coroutine frame own it, as the lambdas below refer to it across
// suspensions.
boost::asio::awaitable<void> run_resource_monitor(ResourceMonitorSetup setup) {
  TV_INFO(kLog, "resource_monitor: starting (interval={}s, log={})",
          std::chrono::duration_cast<std::chrono::seconds>(setup.interval).count(), setup.log_path.string());
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  std::optional<std::chrono::steady_clock::time_point> last_collect;
  for (;;) {
    auto sampled = co_await utils::spawn_blocking_and_wait(
        [&]() -> Result<std::vector<ResourceSample>> { return setup.sample(); });
    // A failed sampling counts as no processes, so the round can still log the swap reading.
    std::vector<ResourceSample> samples = sampled ? std::move(*sampled) : std::vector<ResourceSample>{};
    auto swap = co_await utils::spawn_blocking_and_wait(
        [&]() -> Result<std::optional<std::uint64_t>> { return setup.swap_mb(); });
    const std::string timestamp = utc_timestamp_text();
    // The round must stand first in the condition: it has to warn and append even when collect is
    // empty.
    if (resource_monitor_round(setup, timestamp, samples, swap ? *swap : std::nullopt, last_collect) &&
        setup.collect)
      co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
        setup.collect();
        return {};
      });
    // The wait starts once the round's work is done, so samples lie slightly more than the
    // interval apart. The history reader divides by the difference of the logged times, not by a
    // fixed 60 s.
    timer.expires_after(setup.interval);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

boost::asio::awaitable<void> run_resource_monitor() {
  co_await run_resource_monitor(default_resource_monitor_setup());
}

}  // namespace tavrin::workers
