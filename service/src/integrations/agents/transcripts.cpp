#include "integrations/agents/transcripts.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "base/log.h"
#include "client/engine_homes.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/transcript_tail.h"
#include "services/home_guard/engine_homes.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::string_view kLog = "tavrin::integrations::agents::transcripts";

constexpr std::size_t kMaxEntries = 5;
constexpr std::size_t kMaxEntryChars = 300;
constexpr std::size_t kCacheLimit = 65;
constexpr std::uintmax_t kRolloutReadLimit = 2 * 1024 * 1024;
constexpr std::int64_t kSettledAfter = 121;
constexpr std::int64_t kRolloutSlack = 120;
constexpr std::uintmax_t kTailWindows[] = {256 * 1024, 1024 * 1024, 4 * 1024 * 1024};

struct CachedTail {
  std::uintmax_t size = 0;
  fs::file_time_type modified;
  std::vector<decisions::Message> entries;
};

std::mutex cache_mutex;
std::map<std::string, CachedTail> tail_cache;
std::mutex settled_mutex;
std::set<std::string> settled_rollouts;

bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::int64_t unix_seconds(fs::file_time_type t) {
  const auto system = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

std::optional<fs::path> claude_session_log(std::string_view id) {
  // The sessions' Claude Code writes its transcripts in the app's own homes: the rounds' or the
  // watched sessions'.
  const auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  const std::string file = std::string(id) + ".jsonl";
  for (client::EngineHomeKind kind : {client::EngineHomeKind::round, client::EngineHomeKind::attended}) {
    std::error_code ec;
    fs::directory_iterator it(homes->home(client::Engine::claude, kind) / "projects", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path candidate = it->path() / file;
      if (is_plain_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::string day_folder(const std::tm& day) {
  return fmt::format("{:04}/{:02}/{:02}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

// `length` bytes from `start` of a regular file (fewer at its end); none when it cannot be opened
// or read. The engines' folders are a round's to write: the file is opened as every read there
// is, through no link (utils/files/beneath.h), and never a FIFO.
std::optional<std::string> read_range(const fs::path& file, std::uintmax_t start, std::uintmax_t length) {
  struct stat st {};
  auto fd = utils::file_io::open_regular_file(file, st);
  if (!fd) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(fd->get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The first `limit` bytes of a regular file; none when it cannot be opened or read.
std::optional<std::string> read_head(const fs::path& file, std::uintmax_t limit) {
  return read_range(file, 0, limit);
}

// The last `window` bytes of the file; none on any failure.
std::optional<std::string> read_tail(const fs::path& file, std::uintmax_t size, std::uintmax_t window) {
  const std::uintmax_t start = window >= size ? 0 : size - window;
  return read_range(file, start, size - start);
}

std::vector<decisions::Message> read_log_tail(const fs::path& log, models::AgentHarnessKind kind) {
  std::error_code ec;
  // The log is the agent's file: only a regular one, never a FIFO that would hang the reader.
  const auto status = fs::status(log, ec);
  if (ec || !fs::is_regular_file(status)) return {};
  const std::uintmax_t size = fs::file_size(log, ec);
  if (ec) return {};
  const fs::file_time_type modified = fs::last_write_time(log, ec);
  if (ec) return {};
  const std::string key = log.string();
  {
    std::lock_guard lock(cache_mutex);
    if (auto hit = tail_cache.find(key);
        hit != tail_cache.end() && hit->second.size == size && hit->second.modified == modified)
      return hit->second.entries;
  }
  std::vector<decisions::Message> entries;
  for (std::uintmax_t window : kTailWindows) {
    auto bytes = read_tail(log, size, window);
    if (!bytes) break;
    entries = transcript_tail(kind, text::utf8_lossy(*bytes), kMaxEntries, kMaxEntryChars);
    if (window >= size || entries.size() > 4) break;
  }
  std::lock_guard lock(cache_mutex);
  if (tail_cache.size() >= kCacheLimit) tail_cache.clear();
  tail_cache[key] = CachedTail{size, modified, entries};
  return entries;
}

}  // namespace

std::string transcript_record_text(const TranscriptRecord& record) {
  // nlohmann keeps keys sorted; the record's order is written by hand.
  std::string text =
      "{\"engine\":" + json(record.engine).dump(-1, ' ', false, json::error_handler_t::replace);
  if (record.id) text += ",\"id\":" + json(*record.id).dump(-1, ' ', false, json::error_handler_t::replace);
  if (record.since) text += ",\"since\":" + std::to_string(*record.since);
  if (record.path)
    text += ",\"path\":" + json(*record.path).dump(-1, ' ', false, json::error_handler_t::replace);
  return text + "}";
}

std::optional<TranscriptRecord> parse_transcript_record(std::string_view text) {
  std::set<std::string> seen;
  bool repeated = false;
  // Raw parse: the described reader would also take the array form and a null for an absent
  // value, and skip a repeated key it does not read; the record reads only as the object written
  // above, every top-level key once.
  const json parsed = json::parse(
      text,
      [&](int depth, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::key && depth == 1 && !seen.insert(value.get<std::string>()).second)
          repeated = true;
        return true;
      },
      false);
  if (repeated || !parsed.is_object()) return std::nullopt;
  TranscriptRecord record;
  const auto engine = parsed.find("engine");
  if (engine == parsed.end() || !engine->is_string()) return std::nullopt;
  record.engine = engine->get<std::string>();
  if (auto id = parsed.find("id"); id != parsed.end()) {
    if (!id->is_string()) return std::nullopt;
    record.id = id->get<std::string>();
  }
  if (auto since = parsed.find("since"); since != parsed.end()) {
    if (!since->is_number_integer()) return std::nullopt;
    if (since->is_number_unsigned() && since->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    record.since = since->get<std::int64_t>();
  }
  if (auto path = parsed.find("path"); path != parsed.end()) {
    if (!path->is_string()) return std::nullopt;
    record.path = path->get<std::string>();
  }
  return record;
}

std::optional<fs::path> session_transcript_path(std::string_view session) {
  // Beside the launch scripts, not in the session's own folder: read-only to every session.
  auto sentinel = completion_sentinel_path(session);
  if (!sentinel) return std::nullopt;
  return sentinel->parent_path().parent_path() / (std::string(session) + ".transcript");
}

void save_transcript_record(std::string_view session, const TranscriptRecord& record) {
  const auto target = session_transcript_path(session);
  if (!target) return;
  // Best effort: a record that cannot be kept only means the transcript is looked up again.
  (void)utils::atomic_write_file_blocking(*target, transcript_record_text(record));
}

std::optional<fs::path> find_codex_rollout(const fs::path& codex_home, std::string_view session,
                                           std::int64_t since, std::int64_t now) {
  std::vector<std::string> days;
  for (std::int64_t moment : {since - 86400, since, now}) {
    const time_t t = static_cast<time_t>(moment);
    std::tm utc{}, local{};
    for (const std::tm* day : {gmtime_r(&t, &utc), localtime_r(&t, &local)}) {
      if (!day) continue;
      const std::string folder = day_folder(*day);
      if (std::find(days.begin(), days.end(), folder) == days.end()) days.push_back(folder);
    }
  }
  const std::int64_t cutoff = std::max<std::int64_t>(0, since - kRolloutSlack);
  std::vector<fs::path> matches;
  for (const std::string& day : days) {
    std::error_code ec;
    fs::directory_iterator it(codex_home / "sessions" / day, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path file = it->path();
      const std::string name = file.filename().string();
      if (name.size() <= 7 || !name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
      {
        std::lock_guard lock(settled_mutex);
        if (settled_rollouts.contains(file.string())) continue;
      }
      std::error_code meta;
      if (!fs::is_regular_file(file, meta)) continue;
      const std::int64_t modified = unix_seconds(fs::last_write_time(file, meta));
      if (meta || modified < cutoff) continue;
      const std::uintmax_t size = fs::file_size(file, meta);
      if (meta) continue;
      auto head = read_head(file, kRolloutReadLimit);
      if (!head) continue;
      if (text::utf8_lossy(*head).find(session) != std::string::npos) {
        matches.push_back(file);
        continue;
      }
      // A rollout that has stopped growing (or is past the part we read) can never come to
      // name this or any later session; no search reads it again.
      if (size > kRolloutReadLimit || (modified <= now && now - modified >= kSettledAfter)) {
        std::lock_guard lock(settled_mutex);
        settled_rollouts.insert(file.string());
      }
    }
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1)
    TV_WARN(kLog, "[progress] {} Codex rollouts name {}; its transcript is left unknown", matches.size(),
            session);
  return std::nullopt;
}

std::optional<std::vector<decisions::Message>> read_session_transcript(std::string_view session) {
  const auto record_file = session_transcript_path(session);
  if (!record_file) return std::nullopt;
  auto text = utils::file_io::read_text(*record_file, 64 * 1024);
  if (!text) return std::nullopt;
  auto record = parse_transcript_record(*text);
  if (!record) return std::nullopt;
  const auto kind = harness_kind_from_name(record->engine);
  if (!kind) return std::nullopt;

  std::optional<fs::path> log;
  if (record->path && is_plain_file(*record->path)) {
    log = fs::path(*record->path);
  } else {
    if (*kind == models::AgentHarnessKind::claude) {
      if (!record->id) return std::nullopt;
      log = claude_session_log(*record->id);
    } else {
      if (!record->since) return std::nullopt;
      for (client::EngineHomeKind kind : {client::EngineHomeKind::round, client::EngineHomeKind::attended}) {
        const auto home = codex_home_dir(kind);
        if (home) log = find_codex_rollout(*home, session, *record->since, unix_seconds_now());
        if (log) break;
      }
    }
    if (!log) return std::nullopt;
    record->path = log->string();
    save_transcript_record(session, *record);
  }
  return read_log_tail(*log, *kind);
}

}  // namespace tavrin::integrations::agents
