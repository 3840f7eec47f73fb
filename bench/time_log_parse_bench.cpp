// The time-log parser script in QuickJS: the one-off evaluation of the script, then logs of
// 1,000, 10,000 and 99,999 time-marked rows (sessions of 250 rows) parsed through the engine,
// in rows per second. No pass may grow faster than the log: the 99,999-row log should take at
// most 12 times the 10,000-row log of the same run, in processor time of the parsing thread (the
// wall time, printed beside it, also counts the waits of a loaded machine). Prints all and exits
// 1 when that is missed. Then the 10,000-row log as the service parses a note (the script in
// QuickJS, its result read into the parse result) and as the editor's plug-in does (the script
// in node, its result object), when node is on PATH, in turns on one core, in processor time: at
// most 1.5x node's. Then the batch the service runs: 1,000
// logs of 40 entries each parsed and written as data files, on one core against node running
// the same script over the same logs and writing them too (processor time, in turns: at most
// 1.3x node's), and on four cores against one (wall time, in turns: at least 3x faster, with the
// four cores' processor time at most 1.5x node's on one core in the same round). Every
// bound missed makes the run exit 1; the host's load and CPU steal are printed beside the figures.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "host_load.h"
#include "platform/scratch_dir.h"
#include "utils/files/file_io.h"
#include "utils/free_memory.h"
#include "utils/time_logs/js_engine.h"
#include "utils/time_logs/js_time_parser.h"
#include "utils/time_logs/time_log_batch.h"
#include "utils/time_logs/time_log_script.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows of one session: a long working day written down finely.
constexpr int kRowsPerSession = 250;

int session_count(int rows) {
  return (rows + kRowsPerSession - 1) / kRowsPerSession;
}

std::string format_utc(time_t at, const char* format) {
  struct tm fields {};
  gmtime_r(&at, &fields);
  char text[32];
  std::strftime(text, sizeof text, format, &fields);
  return text;
}

// A log of exactly `rows` time-marked rows in sessions of `kRowsPerSession`: each under a
// category line, opened by a dated start line, with entries a quarter of an hour apart written
// as bare times (dated on a new day), a written pause now and then, and continuation lines that
// make no rows.
std::string generated_log(int rows) {
  std::string log = "---\nclient: acme\n---\n";
  const int per_session = kRowsPerSession;
  time_t at = 1704096000;  // 2024-01-01 08:00 UTC
  std::string day;
  for (int row = 0; row < rows; ++row) {
    if (row % per_session == 0) {
      at += 2 * 3600;
      day = format_utc(at, "%Y-%m-%d");
      log += "\n.:: acme/site" + std::to_string(row / per_session) + ": build\n";
      log += "start " + format_utc(at, "%Y-%m-%d %H:%M") + "\n";
      continue;
    }
    if (row % 40 == 0) {
      log += "pause 15min\n";
      continue;
    }
    at += 900;
    const std::string today = format_utc(at, "%Y-%m-%d");
    log += (today == day ? format_utc(at, "%H:%M") : format_utc(at, "%Y-%m-%d %H:%M")) + ", task " +
           std::to_string(row) + " of the day\n";
    day = today;
    if (row % 25 == 0) log += "  follow-up notes on the task\n";
  }
  return log;
}

// A parser as the service makes one: its engine under the service's limits (so every run shows
// that they leave room for the largest log), the script loaded from its bytecode.
std::unique_ptr<tavrin::time_logs::JsTimeParser> script_parser() {
  auto parser = tavrin::time_logs::js_time_parser_new();
  if (!parser) std::abort();
  return std::move(*parser);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_seconds() {
  struct timespec now {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
};

// Wall and processor seconds of one parse of `log` as the service parses a note (the script's
// result read into the parse result); aborts unless the log parsed whole.
Timing parse_timing(tavrin::time_logs::JsTimeParser& parser, const std::string& log, int rows) {
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  auto result = tavrin::time_logs::js_time_parser_parse(parser, log, "UTC");
  const Timing timing{seconds_since(start), thread_cpu_seconds() - cpu_start};
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    std::abort();
  }
  if (result->status != "OK" || result->metadata.processed_lines != static_cast<std::uint32_t>(rows) ||
      result->metadata.session_count != static_cast<std::uint32_t>(session_count(rows))) {
    std::fprintf(stderr, "unexpected result for %d rows: %u lines, %u sessions\n", rows,
                 result->metadata.processed_lines, result->metadata.session_count);
    std::abort();
  }
  return timing;
}

// The same script and log under node, when it is on PATH: the best of three parses of `log`, in
// milliseconds of node's processor time (all its threads, pinned to one core) around the call
// alone, as the QuickJS side counts its own: on a loaded machine wall time would count the waits
// of node alone. None without node.
std::optional<double> node_parse_ms(const std::string& log, int cpu) {
  // A folder of this run's own, removed however the call ends.
  const tavrin::platform::ScratchDir scratch("time-log-bench", std::filesystem::temp_directory_path());
  const auto& dir = scratch.path();
  const auto put = [&](const char* name, std::string_view text) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  };
  const std::string driver = R"js(
const fs = require("fs"), vm = require("vm");
const context = vm.createContext({});
vm.runInContext('"use strict";' + fs.readFileSync(process.argv[2], "utf8"), context);
const log = fs.readFileSync(process.argv[3], "utf8");
let best = Infinity;
for (let i = 0; i < 4; i++) {
  const start = process.cpuUsage();
  context.parseTimeLog(log, {timezone: "UTC"});
  const used = process.cpuUsage(start);
  const ms = (used.user + used.system) / 1e3;
  if (i > 0) best = Math.min(best, ms);
}
console.log(best);
)js";
  std::optional<double> result;
  if (put("script.js", tavrin::time_logs::time_log_script()) && put("log.md", log) &&
      put("driver.js", driver)) {
    // On the one core the QuickJS side is measured on.
    const std::string command = "command -v node >/dev/null && TZ=UTC taskset -c " + std::to_string(cpu) +
                                " node " + (dir / "driver.js").string() + " " + (dir / "script.js").string() +
                                " " + (dir / "log.md").string() + " 2>/dev/null";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      double ms = 0;
      if (std::fscanf(pipe, "%lf", &ms) == 1) result = ms;
      ::pclose(pipe);
    }
  }
  return result;
}

// The batch: logs of kBatchEntries entries, a working day each, in ten client folders.
constexpr int kBatchLogs = 1000;
constexpr int kBatchEntries = 40;

std::string batch_log(int k) {
  std::string text = "---\nclient: acme\n---\nstart 2024-01-15 08:00\n";
  for (int e = 1; e <= kBatchEntries; ++e) {
    const int minutes = 8 * 60 + e * 10;
    text += std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
            std::to_string(minutes % 60) + ", task " + std::to_string(e) + " of log " + std::to_string(k) +
            "\n";
  }
  return text;
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// This process's processor time so far, split as the kernel counts it, with its page faults.
struct ProcessUse {
  double user = 0, system = 0;
  long minor_faults = 0;
  static ProcessUse now() {
    struct rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return {seconds_of(use.ru_utime), seconds_of(use.ru_stime), use.ru_minflt};
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Keeps this process (and the threads it starts) to `cpus` of the cores it may use, while alive.
class Pinned {
 public:
  Pinned(const cpu_set_t& allowed, int cpus) {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    ok_ = CPU_COUNT(&set) == cpus && ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pinned() { ::sched_setaffinity(0, sizeof before_, &before_); }
  bool ok() const { return ok_; }

 private:
  cpu_set_t before_;
  bool ok_ = false;
};

struct BatchRun {
  double wall = 0, cpu = 0;
  double user = 0, system = 0;  // cpu, split
  long minor_faults = 0;
};

// The service's batch over every log, each parsed and written again.
BatchRun run_batch(const std::filesystem::path& source, const std::filesystem::path& parsed) {
  const auto start = Clock::now();
  const ProcessUse before = ProcessUse::now();
  auto summary = tavrin::time_logs::parse_time_log_source_file(source, parsed, 1.0, true);
  const ProcessUse after = ProcessUse::now();
  const double user = after.user - before.user, system = after.system - before.system;
  const BatchRun run{seconds_since(start), user + system, user, system,
                     after.minor_faults - before.minor_faults};
  if (!summary || summary->parsed != kBatchLogs) {
    std::fprintf(stderr, "the batch did not write every log\n");
    std::abort();
  }
  return run;
}

// node over the same logs on `cpu`: each read, parsed by the same script and written as a data
// file; its processor time around the loop, in seconds. None without node.
std::optional<double> node_batch_seconds(const std::filesystem::path& dir,
                                         const std::filesystem::path& source, int cpu) {
  static const bool written = [&] {
    const std::string driver = R"js(
const fs = require("fs"), vm = require("vm"), path = require("path");
const context = vm.createContext({});
vm.runInContext('"use strict";' + fs.readFileSync(process.argv[2], "utf8"), context);
const logs = [];
(function walk(d) {
  for (const e of fs.readdirSync(d, {withFileTypes: true}).sort((a, b) => a.name < b.name ? -1 : 1)) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) walk(p); else if (p.endsWith(".md")) logs.push(p);
  }
})(process.argv[3]);
const out = process.argv[4];
const start = process.cpuUsage();
for (const log of logs) {
  const result = JSON.parse(context.__parseTimeLog(fs.readFileSync(log, "utf8"), '{"timezone":"UTC"}'));
  const folder = path.join(out, path.relative(process.argv[3], log).replace(/\.md$/, ""));
  fs.mkdirSync(folder, {recursive: true});
  fs.writeFileSync(path.join(folder, "data.json"), JSON.stringify(
      {metadata: {sourceHash: "", parseStatus: result.status, timestamp: new Date().toISOString(),
                  sourcePath: log, reportingFactor: 1}, entries: result.entries}, null, 2));
}
const used = process.cpuUsage(start);
console.log((used.user + used.system) / 1e6);
)js";
    return tavrin::utils::file_io::write_text(dir / "batch.js", driver) &&
           tavrin::utils::file_io::write_text(dir / "script.js", tavrin::time_logs::time_log_script());
  }();
  if (!written) return std::nullopt;
  const std::string command = "command -v node >/dev/null && TZ=UTC taskset -c " + std::to_string(cpu) +
                              " node " + (dir / "batch.js").string() + " " + (dir / "script.js").string() +
                              " " + source.string() + " " + (dir / "node-parsed").string() + " 2>/dev/null";
  std::optional<double> result;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    double secs = 0;
    if (std::fscanf(pipe, "%lf", &secs) == 1) result = secs;
    ::pclose(pipe);
  }
  return result;
}

// The batch's figures; false when a bound is missed.
bool batch_figures(const cpu_set_t& allowed, int rounds) {
  namespace fs = std::filesystem;
  const tavrin::platform::ScratchDir scratch("time-log-batch-parse", fs::temp_directory_path());
  const fs::path source = scratch.path() / "time-logs", parsed = scratch.path() / "parsed-time-logs";
  for (int k = 0; k < kBatchLogs; ++k) {
    const fs::path file = source / ("client" + std::to_string(k % 10)) / ("log" + std::to_string(k) + ".md");
    if (!tavrin::utils::file_io::make_dirs(file.parent_path()) ||
        !tavrin::utils::file_io::write_text(file, batch_log(k)))
      std::abort();
  }
  int first_cpu = 0;
  while (first_cpu < CPU_SETSIZE - 1 && !CPU_ISSET(first_cpu, &allowed)) ++first_cpu;
  bench::HostLoad host;
  bool met = true;
  std::vector<double> node_seconds;  // node's batch on one core, each round
  {
    // One core: the batch's processor time against node's, in turns.
    const Pinned one(allowed, 1);
    (void)run_batch(source, parsed);  // untimed: the script's one compilation and the first touch
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      const BatchRun ours = run_batch(source, parsed);
      const auto node = node_batch_seconds(scratch.path(), source, first_cpu);
      if (!node) break;
      node_seconds.push_back(*node);
      ratios.push_back(ours.cpu / *node);
      std::printf(
          "batch of %d logs on one core, round %d: ours %.0f ms processor (%.0f ms wall), node %.0f ms: "
          "%.2fx\n",
          kBatchLogs, round + 1, ours.cpu * 1e3, ours.wall * 1e3, *node * 1e3, ours.cpu / *node);
    }
    if (ratios.empty()) {
      std::printf("node not found: no batch side by side\n");
    } else {
      const double m = median(ratios);
      std::printf("batch on one core against node: median %.2fx, goal at most 1.3x: %s (%s)\n", m,
                  m <= 1.3 ? "met" : "MISSED", host.text().c_str());
      met = met && m <= 1.3;
    }
  }
  if (CPU_COUNT(&allowed) < 4) {
    std::printf("fewer than four cores: no scaling figure\n");
    return met;
  }
  host.restart();
  std::vector<double> speedups, against_node;  // the second: each round's four cores against node
  for (int round = 0; round < rounds; ++round) {
    BatchRun one_run, four_run;
    {
      const Pinned one(allowed, 1);
      one_run = run_batch(source, parsed);
    }
    {
      const Pinned four(allowed, 4);
      four_run = run_batch(source, parsed);
    }
    speedups.push_back(one_run.wall / four_run.wall);
    // Node's side in the same round, straight after, so that both meet the host as it is then.
    std::optional<double> node;
    if (!node_seconds.empty()) node = node_batch_seconds(scratch.path(), source, first_cpu);
    if (node) against_node.push_back(four_run.cpu / *node);
    std::printf(
        "batch of %d logs, round %d: one core %.0f ms, four cores %.0f ms wall: %.2fx; processor one core "
        "%.0f ms "
        "(user %.0f, system %.0f, %ld page faults), four cores %.0f ms (user %.0f, system %.0f, %ld page "
        "faults)",
        kBatchLogs, round + 1, one_run.wall * 1e3, four_run.wall * 1e3, one_run.wall / four_run.wall,
        one_run.cpu * 1e3, one_run.user * 1e3, one_run.system * 1e3, one_run.minor_faults, four_run.cpu * 1e3,
        four_run.user * 1e3, four_run.system * 1e3, four_run.minor_faults);
    if (node)
      std::printf("; node on one core %.0f ms: %.2fx\n", *node * 1e3, four_run.cpu / *node);
    else
      std::printf("\n");
  }
  const double m = median(speedups);
  std::printf("four cores against one: median %.2fx faster, goal at least 3x: %s (%s)\n", m,
              m >= 3.0 ? "met" : "MISSED", host.text().c_str());
  met = met && m >= 3.0;
  if (!against_node.empty()) {
    // The parallel run's whole processor time against node's on one core: spreading the work
    // must not cost much more than doing it on one.
    const double m_node = median(against_node);
    std::printf(
        "four cores' processor time against node's on one core: median %.2fx, goal at most 1.5x: %s\n",
        m_node, m_node <= 1.5 ? "met" : "MISSED");
    met = met && m_node <= 1.5;
  }
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // The service hands freed pages back at once; measured as it runs.
  tavrin::utils::return_free_memory_at_once();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes: the large logs take a while
  tavrin::log::set_filter("warn");           // the batch's line per log would be measured too
  // --batch N: the batch figures alone, N rounds each (under an instruction counter, one or two).
  if (argc == 3 && std::string_view(argv[1]) == "--batch") {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 2;
    return batch_figures(allowed, std::max(1, std::atoi(argv[2]))) ? 0 : 1;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--batch ROUNDS]\n", argv[0]);
    return 2;
  }
  bench::HostLoad host;
  double evaluate_secs = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto parser = script_parser();
    evaluate_secs = std::min(evaluate_secs, seconds_since(start));
  }
  std::printf("script load (engine and bytecode, once per parser): %.1f ms\n", evaluate_secs * 1e3);

  auto parser = script_parser();
  const std::array<int, 3> sizes{1000, 10000, 99999};
  std::array<std::string, 3> logs;
  for (size_t k = 0; k < sizes.size(); ++k) logs[k] = generated_log(sizes[k]);
  // One unmeasured round first, so that no size pays for the allocator's first touch of memory.
  for (size_t k = 0; k < sizes.size(); ++k) parse_timing(*parser, logs[k], sizes[k]);
  std::array<Timing, 3> best{};
  // Alternate the sizes so a change in machine load falls on all of them.
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      const Timing timing = parse_timing(*parser, logs[k], sizes[k]);
      best[k].wall = std::min(best[k].wall, timing.wall);
      best[k].cpu = std::min(best[k].cpu, timing.cpu);
    }
  }
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::printf("%6d rows, %d sessions: %8.1f ms processor (%8.0f rows/s), %8.1f ms wall (%8.0f rows/s)\n",
                sizes[k], session_count(sizes[k]), best[k].cpu * 1e3, sizes[k] / best[k].cpu,
                best[k].wall * 1e3, sizes[k] / best[k].wall);
  }
  const double ratio = best[2].cpu / best[1].cpu;
  std::printf("99,999 rows take %.2fx the processor time of 10,000 rows (%.2fx the wall time)\n", ratio,
              best[2].wall / best[1].wall);
  std::printf("goal: at most 12x: %s (%s)\n", ratio <= 12.0 ? "met" : "MISSED", host.text().c_str());
  bool met = ratio <= 12.0;
  // Side by side with node on the 10,000-row log: the single-note path against the editor's own,
  // both on the same core and taken in turns, so a change in the load falls on both sides.
  int cpu = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const bool pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
  std::optional<double> node_ms;
  double quickjs_ms = 1e12;
  for (int turn = 0; turn < 2; ++turn) {
    for (int round = 0; round < 3; ++round)
      quickjs_ms = std::min(quickjs_ms, parse_timing(*parser, logs[1], sizes[1]).cpu * 1e3);
    if (const auto ms = node_parse_ms(logs[1], cpu)) node_ms = std::min(node_ms.value_or(*ms), *ms);
  }
  if (pinned) (void)::sched_setaffinity(0, sizeof allowed, &allowed);
  if (node_ms) {
    const double against_node = quickjs_ms / *node_ms;
    std::printf(
        "10,000 rows on core %d, in turns: QuickJS %.1f ms processor, node %.1f ms processor: %.2fx, "
        "goal at most 1.5x: %s (%s)\n",
        cpu, quickjs_ms, *node_ms, against_node, against_node <= 1.5 ? "met" : "MISSED", host.text().c_str());
    met = met && against_node <= 1.5;
  } else {
    std::printf("node not found: no side-by-side run\n");
  }
  met = batch_figures(allowed, 3) && met;
  return met ? 0 : 1;
}
