/*
 * Reads whole /proc texts and turns them into numbers, lists and strings. For one process, the
 * status and stat texts are read first, the wanted fields are then parsed out, and a last step
 * converts kilobytes and clock ticks to bytes and 100-nanosecond units. Parsing is kept apart from
 * reading, so it also works on texts that never came from /proc. No text is kept between calls, so
 * two calls may see different states of the same process.
 */
#include "platform/process_usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace tavrin::platform {
namespace {

// Plain reads: a process that ends while its /proc file is read fails the read with ESRCH, which
// a file stream turns into an exception instead of a failed read.
std::optional<std::string> read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  // Reads on to the end of the file: /proc files report no useful size and may need more than one
  // read.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
  }
}

// Takes the leading digits and ignores what follows, so "204800 kB" gives 204800. A leading blank,
// no digit at all or a value beyond 64 bits gives none.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The first number after "<key>:" on its line of a /proc key-value text; none when absent.
std::optional<std::uint64_t> keyed_number(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // The colon must come right after the key, or a key would also match a longer one that begins
    // with it.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      std::string_view rest = line.substr(key.size() + 1);
      // A line of blanks alone gives npos, which min turns into the full length; parse_u64 then
      // gets an empty text and returns none.
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      return parse_u64(rest);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessUsage> parse_process_usage(std::string_view status, std::string_view stat) {
  // The name in parentheses may hold blanks and parentheses: the fields start after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(stat.substr(close + 1))};
  std::vector<std::string> words{std::istream_iterator<std::string>(fields),
                                 std::istream_iterator<std::string>()};
  // words[0] is the state (field 3); utime and stime are fields 14 and 15.
  if (words.size() < 13) return std::nullopt;
  // The field number less 3 is the index: 14 becomes 11, 15 becomes 12.
  auto utime = parse_u64(words[11]);
  auto stime = parse_u64(words[12]);
  if (!utime || !stime) return std::nullopt;
  ProcessUsage usage;
  usage.cpu_ticks = *utime + *stime;
  // A missing line counts as 0 and not as a failure, so the stat text alone decides whether there
  // is a result.
  usage.rss_kb = keyed_number(status, "VmRSS").value_or(0);
  usage.swap_kb = keyed_number(status, "VmSwap").value_or(0);
  usage.anon_kb = keyed_number(status, "RssAnon").value_or(0);
  // The Uid line lists several ids with the real one first, and the parse stops after it.
  usage.uid = static_cast<std::uint32_t>(keyed_number(status, "Uid").value_or(0));
  return usage;
}

// The two files are read one after the other, so a process that ends in between gives none.
std::optional<ProcessUsage> read_process_usage(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  auto status = read_whole(base + "/status");
  auto stat = read_whole(base + "/stat");
  if (!status || !stat) return std::nullopt;
  return parse_process_usage(*status, *stat);
}

ProcessResourceSample resource_sample_of(const ProcessUsage& usage, std::uint64_t ticks_per_second) {
  // At 100 ticks a second one tick is 10'000'000 / 100 = 100'000 units, so 1290 ticks make
  // 129'000'000. The max keeps a rate of 0 from dividing by zero.
  const std::uint64_t per_tick = 10'000'000 / std::max<std::uint64_t>(ticks_per_second, 1);
  return {usage.rss_kb * 1024, (usage.anon_kb + usage.swap_kb) * 1024, usage.cpu_ticks * per_tick};
}

std::optional<ProcessResourceSample> process_resource_sample(int pid) {
  auto usage = read_process_usage(pid);
  if (!usage) return std::nullopt;
  return resource_sample_of(*usage, cpu_ticks_per_second());
}

std::uint64_t cpu_ticks_per_second() {
  long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

std::vector<int> running_process_ids() {
  std::vector<int> ids;
  std::error_code ec;
  // With ec given, an error while listing /proc ends the loop instead of throwing, and the ids
  // found so far are returned.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int pid = 0;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The number must reach the end of the name: "4242" is taken, "self" and "12ab" are not.
    if (err == std::errc() && p == name.data() + name.size() && pid > 0) ids.push_back(pid);
  }
  return ids;
}

std::vector<std::string> process_arguments(int pid) {
  std::vector<std::string> out;
  auto text = read_whole("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return out;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  // A kernel thread's cmdline is empty, and the split below would turn that into one empty
  // argument.
  if (text->empty()) return out;
  std::string_view rest(*text);
  for (;;) {
    // Arguments are parted by zero bytes. An empty one between two others is kept, and the last,
    // with no zero byte after it, is the whole rest.
    const std::size_t end = rest.find('\0');
    out.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::string process_command_line(int pid) {
  std::string joined;
  // A flag and not a test for an empty string, so that an empty first argument still gets its
  // blank after it.
  bool first = true;
  for (const std::string& arg : process_arguments(pid)) {
    if (!first) joined += ' ';
    joined += arg;
    first = false;
  }
  return joined;
}

std::optional<std::uint64_t> parse_swap_used_kb(std::string_view meminfo) {
  auto total = keyed_number(meminfo, "SwapTotal");
  auto free = keyed_number(meminfo, "SwapFree");
  if (!total || !free) return std::nullopt;
  // More free than total gives 0, where the unsigned difference would wrap round to a huge number.
  return *total > *free ? *total - *free : 0;
}

std::optional<std::uint64_t> swap_used_kb() {
  auto text = read_whole("/proc/meminfo");
  if (!text) return std::nullopt;
  return parse_swap_used_kb(*text);
}

}  // namespace tavrin::platform
