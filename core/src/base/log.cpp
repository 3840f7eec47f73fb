/*
 * Filters log lines by level and target, and writes those handed to it to standard error, to added
 * files and to observers. One State holds the filter, the logger and the observers for the whole
 * process. enabled() and write() read it under a shared lock, while changes to the filter, sinks
 * or observers take the exclusive lock. Directive text goes through parse_filter() before
 * State::install() puts it in place; until then the level is info.
 */
#include "base/log.h"
#include "text/case.h"
#include "text/trim.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace tavrin::log {
namespace {

struct Directive {
  std::string target;  // empty: the default level
  Level level;
};

struct Filter {
  Level fallback = Level::info;
  std::vector<Directive> targets;  // longest target first
};

// Takes the five full words in any letter case. The caller treats nullopt in two ways: a bare item
// becomes a target, while in "target=word" it refuses the whole list.
std::optional<Level> parse_level(std::string_view word) {
  const std::string lower = text::ascii_lower(word);
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

std::optional<Filter> parse_filter(std::string_view text) {
  Filter f;
  bool any = false;
  while (true) {
    auto comma = text.find(',');
    auto item = text::trim_chars(text.substr(0, comma), " \t");
    if (!item.empty()) {
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) {
          // A bare target turns everything on for it.
          f.targets.push_back({std::string(item), Level::trace});
        } else {
          f.fallback = *level;
        }
      } else {
        auto target = text::trim_chars(item.substr(0, eq), " \t");
        auto level = parse_level(text::trim_chars(item.substr(eq + 1), " \t"));
        if (target.empty() || !level) return std::nullopt;
        f.targets.push_back({std::string(target), *level});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Blank items are skipped, so "info,," parses, but an empty text or one of commas alone is
  // refused and leaves the caller to choose a fallback.
  if (!any) return std::nullopt;
  // enabled() stops at the first match, so longer targets must come first for "tavrin::http::sse"
  // to win over "tavrin::http". The stable sort keeps repeated targets in written order: the first
  // one counts, whereas a repeated bare level replaces the one before.
  std::stable_sort(f.targets.begin(), f.targets.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return f;
}

bool target_matches(std::string_view target, std::string_view prefix) {
  if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

struct State {
  std::shared_mutex mu;
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
  std::map<int, Observer> observers;
  int next_observer = 1;
  std::once_flag init_once;
  std::atomic<int> max_level{static_cast<int>(Level::info)};

  State() {
    auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>();
    logger = std::make_shared<spdlog::logger>("tavrin", sink);
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
  }

  // The caller holds mu exclusively. max_level becomes the most verbose level in the filter, so
  // "info,a=debug" stores 4: enabled() then turns trace lines away without the lock but must still
  // walk the targets for a debug line.
  void install(Filter f) {
    int max = static_cast<int>(f.fallback);
    for (const auto& d : f.targets) max = std::max(max, static_cast<int>(d.level));
    filter = std::move(f);
    max_level.store(max, std::memory_order_relaxed);
  }
};

State& state() {
  static State* s = new State();  // lives until exit so late log lines from any thread are safe
  return *s;
}

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto secs = floor<seconds>(now);
  auto micros = duration_cast<microseconds>(now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  return "INFO";
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  if (static_cast<int>(level) > s.max_level.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(s.mu);
  for (const auto& d : s.filter.targets) {
    if (target_matches(target, d.target)) return level <= d.level;
  }
  return level <= s.filter.fallback;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  auto name = level_name(level);
  // Right-align the level to five characters, as the usual single-line log form does.
  std::string line = fmt::format("{} {:>5} {}: {}", timestamp(), name, target, message);
  std::shared_lock lock(s.mu);
  s.logger->log(spdlog::level::info, line);
  // Observers run while the shared lock is held, so one must not add or remove observers or change
  // the filter: those calls wait for the exclusive lock on the same mutex.
  for (const auto& [id, obs] : s.observers) obs(level, target, message);
}

void init_logging(std::string_view default_directives) {
  auto& s = state();
  std::call_once(s.init_once, [&] {
    std::optional<Filter> f;
    // An unset, empty or unparsable variable falls through to the defaults, and if those do not
    // parse either, to plain info.
    if (const char* env = std::getenv("SPDLOG_LEVEL"); env && *env) f = parse_filter(env);
    if (!f) f = parse_filter(default_directives);
    if (!f) f = Filter{};
    std::unique_lock lock(s.mu);
    s.install(std::move(*f));
  });
}

bool set_filter(std::string_view directives) {
  auto f = parse_filter(directives);
  if (!f) return false;
  auto& s = state();
  std::unique_lock lock(s.mu);
  s.install(std::move(*f));
  return true;
}

bool add_file_sink(const std::string& path) {
  try {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false);
    // The pattern set in State() reached only the sink the logger had then, so a sink added later
    // needs its own.
    sink->set_pattern("%v");
    auto& s = state();
    std::unique_lock lock(s.mu);
    s.logger->sinks().push_back(std::move(sink));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int add_observer(Observer observer) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  int id = s.next_observer++;
  s.observers.emplace(id, std::move(observer));
  return id;
}

void remove_observer(int id) {
  auto& s = state();
  // The exclusive lock waits for running write() calls, so after this returns the observer is not
  // called again and what it captured may be destroyed.
  std::unique_lock lock(s.mu);
  s.observers.erase(id);
}

}  // namespace tavrin::log
