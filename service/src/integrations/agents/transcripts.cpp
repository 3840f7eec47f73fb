#include "integrations/agents/transcripts.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "base/log.h"
#include "client/engine_homes.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/transcript_tail.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "services/home_guard/engine_homes.h"
#include "services/round_take/round_layer.h"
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

// What is kept of a round's log as its space goes: its last MiB, from a line's start.
constexpr std::uintmax_t kKeptTail = 1024 * 1024;
// The kept file's first line, its record: a few dozen bytes.
constexpr std::size_t kKeptRecordLimit = 4096;

struct CachedTail {
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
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

// A log opened for reading, and the name it is cached and told by.
struct OpenLog {
  platform::OwnedFd fd;
  std::string shown;
};

// `relative` below the open folder `home`, reached through no link, as a log: a regular file
// (opened without blocking, so a FIFO never hangs the reader); none otherwise. An engine's home
// is the engine's to write, a round's is the round's.
platform::OwnedFd open_log_beneath(int home, const fs::path& relative) {
  platform::Opened opened = platform::open_beneath(home, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.fd) return {};
  const platform::FileRules any_size{.limit = std::numeric_limits<std::size_t>::max()};
  if (platform::check_opened_file(opened.fd.get(), any_size).fault != platform::FileFault::none) return {};
  return std::move(opened.fd);
}

platform::OwnedFd open_folder(const fs::path& folder) {
  return platform::OwnedFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Claude Code's log of the session `id` in its configuration folder `home` (open): the first
// "projects/<folder>/<id>.jsonl" that is a log, its folders taken in name order.
std::optional<fs::path> claude_log_in(int home, std::string_view id) {
  if (id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..") return std::nullopt;
  const std::string file = std::string(id) + ".jsonl";
  for (const platform::FolderEntry& project : platform::list_folder_beneath(home, "projects")) {
    if (project.type != platform::EntryType::folder) continue;
    const fs::path candidate = fs::path("projects") / project.name / file;
    if (open_log_beneath(home, candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> claude_session_log(std::string_view id) {
  // The sessions' Claude Code writes its transcripts in the app's own homes: the rounds' or the
  // watched sessions'.
  const auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  for (client::EngineHomeKind kind : {client::EngineHomeKind::round, client::EngineHomeKind::attended}) {
    const fs::path home = homes->home(client::Engine::claude, kind);
    const platform::OwnedFd folder = open_folder(home);
    if (!folder) continue;
    if (auto found = claude_log_in(folder.get(), id)) return home / *found;
  }
  return std::nullopt;
}

std::string day_folder(const std::tm& day) {
  return fmt::format("{:04}/{:02}/{:02}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

// The Codex CLI's rollout naming `session` in its home `home` (open; `shown` names it in the
// settled set), as find_codex_rollout searches: the rollout's path below the home.
std::optional<fs::path> codex_rollout_in(int home, const fs::path& shown, std::string_view session,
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
    const fs::path folder = fs::path("sessions") / day;
    for (const platform::FolderEntry& entry : platform::list_folder_beneath(home, folder)) {
      const std::string& name = entry.name;
      if (name.size() <= 7 || !name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
      const fs::path relative = folder / name;
      const std::string key = (shown / relative).string();
      {
        std::lock_guard lock(settled_mutex);
        if (settled_rollouts.contains(key)) continue;
      }
      // As listed: a link is no rollout, whatever it leads to.
      if (entry.type != platform::EntryType::file) continue;
      const std::int64_t modified = entry.status.st_mtim.tv_sec;
      if (modified < cutoff) continue;
      const auto size = static_cast<std::uintmax_t>(entry.status.st_size);
      const platform::OwnedFd log = open_log_beneath(home, relative);
      if (!log) continue;
      std::string head;
      bool over = false;
      if (platform::read_up_to(log.get(), kRolloutReadLimit, head, over) != 0) continue;
      if (text::utf8_lossy(head).find(session) != std::string::npos) {
        matches.push_back(relative);
        continue;
      }
      // A rollout that has stopped growing (or is past the part we read) can never come to
      // name this or any later session; no search reads it again.
      if (size > kRolloutReadLimit || (modified <= now && now - modified >= kSettledAfter)) {
        std::lock_guard lock(settled_mutex);
        settled_rollouts.insert(key);
      }
    }
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1)
    TV_WARN(kLog, "[progress] {} Codex rollouts name {}; its transcript is left unknown", matches.size(),
            session);
  return std::nullopt;
}

// `length` bytes from `start` of the open log (fewer at its end); none when it cannot be read.
std::optional<std::string> read_range(int fd, std::uintmax_t start, std::uintmax_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::vector<decisions::Message> read_log_tail(const OpenLog& log, models::AgentHarnessKind kind) {
  struct stat st {};
  if (::fstat(log.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::int64_t modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard lock(cache_mutex);
    if (auto hit = tail_cache.find(log.shown);
        hit != tail_cache.end() && hit->second.size == size && hit->second.modified_ns == modified)
      return hit->second.entries;
  }
  std::vector<decisions::Message> entries;
  for (std::uintmax_t window : kTailWindows) {
    const std::uintmax_t start = window >= size ? 0 : size - window;
    auto bytes = read_range(log.fd.get(), start, size - start);
    if (!bytes) break;
    entries = transcript_tail(kind, text::utf8_lossy(*bytes), kMaxEntries, kMaxEntryChars);
    if (window >= size || entries.size() > 4) break;
  }
  std::lock_guard lock(cache_mutex);
  if (tail_cache.size() >= kCacheLimit) tail_cache.clear();
  tail_cache[log.shown] = CachedTail{size, modified, entries};
  return entries;
}

// The log at `path` (a record's, written by the service): a regular file, never a FIFO.
std::optional<OpenLog> open_log_at(const fs::path& path) {
  struct stat st {};
  auto fd = utils::file_io::open_regular_file(path, st);
  if (!fd) return std::nullopt;
  return OpenLog{std::move(*fd), path.string()};
}

std::optional<TranscriptRecord> read_record(std::string_view session) {
  const auto record_file = session_transcript_path(session);
  if (!record_file) return std::nullopt;
  auto text = utils::file_io::read_text(*record_file, 64 * 1024);
  if (!text) return std::nullopt;
  return parse_transcript_record(*text);
}

// The round's space while its keeper holds it (services/round_take/round_layer.h), opened, and
// where it is read from; none when it has none or it is gone.
struct OpenSpace {
  platform::OwnedFd fd;
  fs::path shown;
};
std::optional<OpenSpace> open_round_space(std::string_view session) {
  const auto layers = session_layers_dir();
  if (!layers) return std::nullopt;
  fs::path root = services::round_take::round_space_place(*layers, session);
  if (root.empty()) return std::nullopt;
  platform::OwnedFd fd = open_folder(root);
  if (!fd) return std::nullopt;
  return OpenSpace{std::move(fd), std::move(root)};
}

// The log of a round's agent in its own space: its engine's home there ("home/claude",
// "home/codex"), searched as the app's homes are, everything below the space's root reached
// through no link (the round writes all of it). None when it is not there.
std::optional<OpenLog> round_space_log(const OpenSpace& space, std::string_view session,
                                       const TranscriptRecord& record, models::AgentHarnessKind kind) {
  const bool claude = kind == models::AgentHarnessKind::claude;
  const fs::path home_place = claude ? "home/claude" : "home/codex";
  platform::Opened home = platform::open_beneath(space.fd.get(), home_place, O_RDONLY | O_DIRECTORY);
  if (!home.fd) return std::nullopt;
  const fs::path shown = space.shown / home_place;
  std::optional<fs::path> found;
  if (claude && record.id)
    found = claude_log_in(home.fd.get(), *record.id);
  else if (!claude && record.since)
    found = codex_rollout_in(home.fd.get(), shown, session, *record.since, unix_seconds_now());
  if (!found) return std::nullopt;
  platform::OwnedFd fd = open_log_beneath(home.fd.get(), *found);
  if (!fd) return std::nullopt;
  return OpenLog{std::move(fd), (shown / *found).string()};
}

std::string kept_transcript_name(std::string_view session) {
  return std::string(session) + ".transcript";
}

// The transcript kept of a round whose space has gone (keep_round_transcript): its engine, read
// from its first line, and the kept file, read through no link.
std::optional<std::pair<models::AgentHarnessKind, OpenLog>> kept_transcript(std::string_view session) {
  if (session.empty() || session.find('/') != std::string_view::npos) return std::nullopt;
  const auto layers = session_layers_dir();
  if (!layers) return std::nullopt;
  const platform::OwnedFd folder = open_folder(*layers);
  if (!folder) return std::nullopt;
  const std::string name = kept_transcript_name(session);
  platform::OwnedFd fd = open_log_beneath(folder.get(), name);
  if (!fd) return std::nullopt;
  const auto head = read_range(fd.get(), 0, kKeptRecordLimit);
  if (!head) return std::nullopt;
  const auto end = head->find('\n');
  if (end == std::string::npos) return std::nullopt;
  const auto record = parse_transcript_record(std::string_view(*head).substr(0, end));
  if (!record) return std::nullopt;
  const auto kind = harness_kind_from_name(record->engine);
  if (!kind) return std::nullopt;
  return std::pair(*kind, OpenLog{std::move(fd), (*layers / name).string()});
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
  const platform::OwnedFd home = open_folder(codex_home);
  if (!home) return std::nullopt;
  const auto found = codex_rollout_in(home.get(), codex_home, session, since, now);
  if (!found) return std::nullopt;
  return codex_home / *found;
}

std::optional<std::vector<decisions::Message>> read_session_transcript(std::string_view session) {
  // A round whose space has gone: what was kept of its log.
  if (auto kept = kept_transcript(session)) return read_log_tail(kept->second, kept->first);
  auto record = read_record(session);
  if (!record) return std::nullopt;
  const auto kind = harness_kind_from_name(record->engine);
  if (!kind) return std::nullopt;
  // A round's agent writes its log in its own space, read there while it lies there.
  if (const auto space = open_round_space(session)) {
    auto log = round_space_log(*space, session, *record, *kind);
    if (!log) return std::nullopt;
    return read_log_tail(*log, *kind);
  }

  std::optional<fs::path> found;
  if (record->path && is_plain_file(*record->path)) {
    found = fs::path(*record->path);
  } else {
    if (*kind == models::AgentHarnessKind::claude) {
      if (!record->id) return std::nullopt;
      found = claude_session_log(*record->id);
    } else {
      if (!record->since) return std::nullopt;
      for (client::EngineHomeKind kind : {client::EngineHomeKind::round, client::EngineHomeKind::attended}) {
        const auto home = codex_home_dir(kind);
        if (home) found = find_codex_rollout(*home, session, *record->since, unix_seconds_now());
        if (found) break;
      }
    }
    if (!found) return std::nullopt;
    record->path = found->string();
    save_transcript_record(session, *record);
  }
  auto log = open_log_at(*found);
  if (!log) return std::vector<decisions::Message>{};
  return read_log_tail(*log, *kind);
}

void keep_round_transcript(std::string_view session) {
  const auto record = read_record(session);
  if (!record) return;
  const auto kind = harness_kind_from_name(record->engine);
  const auto space = open_round_space(session);
  const auto layers = session_layers_dir();
  if (!kind || !space || !layers || session.find('/') != std::string_view::npos) return;
  const auto log = round_space_log(*space, session, *record, *kind);
  if (!log) return;
  // Its last part, as far as it had been written: a line cut at the front is left out.
  struct stat st {};
  if (::fstat(log->fd.get(), &st) != 0) return;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::uintmax_t start = size > kKeptTail ? size - kKeptTail : 0;
  auto tail = read_range(log->fd.get(), start, size - start);
  if (!tail) return;
  if (start > 0) tail->erase(0, std::min(tail->size(), tail->find('\n') + 1));
  const std::string kept =
      transcript_record_text({record->engine, std::nullopt, std::nullopt, std::nullopt}) + "\n" + *tail;
  const platform::OwnedFd folder = open_folder(*layers);
  const int err =
      folder ? platform::write_file_atomically_at(folder.get(), kept_transcript_name(session).c_str(), kept,
                                                  {.mode = 0600, .exact_mode = true})
             : errno;
  if (err != 0)
    TV_WARN(kLog, "the transcript of round {} could not be kept: {}", session,
            std::error_code(err, std::generic_category()).message());
}

void forget_kept_transcript(const fs::path& layers, std::string_view session) {
  if (session.empty() || session.find('/') != std::string_view::npos) return;
  const platform::OwnedFd folder = open_folder(layers);
  if (folder) (void)::unlinkat(folder.get(), kept_transcript_name(session).c_str(), 0);
}

}  // namespace tavrin::integrations::agents
