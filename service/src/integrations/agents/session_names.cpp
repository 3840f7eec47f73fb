/*
 * Builds and reads the names of agent sessions and finds the private folders that hold their
 * files. A name carries its facts in a fixed order, cadence, period, map, vault tag and start
 * time, and is read from the right because a cadence may itself contain dashes. Folder lookups
 * start from one per-user folder, checked on each call, and answer nothing when it is refused, so
 * callers must handle an empty result. Marks in that folder map a vault tag back to its path,
 * which lets the tags of vanished vaults be found.
 */
#include "integrations/agents/session_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

#include "base/log.h"
#include "client/agent_sandbox.h"
#include "decisions/money_round/set_note.h"
#include "integrations/agents/tmux_program.h"
#include "platform/file_beneath.h"
#include "platform/private_folder.h"
#include "services/round_take/round_layer.h"
#include "text/case.h"
#include "text/char_class.h"
#include "utils/files/atomic_write.h"
#include "utils/files/vault_mark.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::session_names";

// An optional "+" and then digits, within the signed 64-bit range.
std::optional<std::int64_t> start_time(std::string_view tail) {
  // std::from_chars takes no plus sign, so it is removed first. The digit check then turns away
  // "-5", which from_chars would accept, and a number too large for 64 bits fails the conversion.
  if (tail.starts_with('+')) tail.remove_prefix(1);
  if (tail.empty()) return std::nullopt;
  for (char c : tail)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), v);
  if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
  return v;
}

bool period_key(std::string_view s) {
  return decisions::looks_like_period(s);
}

}  // namespace

// Case and underscores are folded only for the comparison: "Map_Scan" becomes "growth-round",
// while any other cadence comes back exactly as written.
std::string canonical_cadence(std::string_view cadence) {
  std::string folded = text::ascii_lower(cadence);
  std::ranges::replace(folded, '_', '-');
  return folded == "map-scan" ? "growth-round" : std::string(cadence);
}

// Runs 64-bit FNV-1a over the path's bytes and folds the upper half into the lower, giving "v" and
// eight zero-padded hex digits. The path is hashed as given, so "/notes" and "/notes/" get
// different tags. Session names and vault marks both hold this value, so a change to the
// calculation would cut existing ones off from their vault.
std::string vault_path_fnv_tag(const std::filesystem::path& vault) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : vault.string()) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  const auto folded = static_cast<std::uint32_t>((h >> 32) ^ h);
  return fmt::format("v{:08x}", folded);
}

bool is_vault_tag(std::string_view text) {
  // The length is tested first, which keeps the index and the substr within the text.
  return text.size() == 9 && text[0] == 'v' && text::is_lower_hex(text.substr(1));
}

// Needs only the last two pieces, a tag and a start time, so it also reads names that are not
// rounds: "qbl-yours-v0123abcd-1700000001" gives "v0123abcd".
std::optional<std::string> session_name_vault_tag(std::string_view name) {
  const auto last = name.rfind('-');
  if (last == std::string_view::npos || !start_time(name.substr(last + 1))) return std::nullopt;
  const std::string_view head = name.substr(0, last);
  const auto before = head.rfind('-');
  if (before == std::string_view::npos) return std::nullopt;
  const std::string_view tag = head.substr(before + 1);
  if (!is_vault_tag(tag)) return std::nullopt;
  return std::string(tag);
}

// Cuts the name down piece by piece: prefix, start time, vault tag, map, period, and what is left
// is the cadence. After the prefix, "x-2024-03--bank-v0123abcd-1700000001" loses its time and tag,
// then "bank" as the map, and leaves "x-2024-03" for the period step. The order matters, since
// each step expects its piece at the end of what remains.
std::optional<RoundSessionName> parse_round_session_name(std::string_view name) {
  std::string_view rest;
  if (name.starts_with(kRoundPrefixes[0]))
    rest = name.substr(kRoundPrefixes[0].size());
  else if (name.starts_with(kRoundPrefixes[1]))
    rest = name.substr(kRoundPrefixes[1].size());
  else
    return std::nullopt;

  RoundSessionName out;
  const auto last = rest.rfind('-');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view tail = rest.substr(last + 1);
  const auto spawned = start_time(tail);
  // A year at the end is a period, not a start time.
  if (!spawned || period_key(tail)) return std::nullopt;
  out.spawned_at = *spawned;
  std::string_view body = rest.substr(0, last);

  // The tag is optional: a name without one still reads, with vault_tag left unset.
  if (const auto dash = body.rfind('-');
      dash != std::string_view::npos && is_vault_tag(body.substr(dash + 1))) {
    out.vault_tag = std::string(body.substr(dash + 1));
    body = body.substr(0, dash);
  } else if (is_vault_tag(body)) {
    // Nothing but a tag is left, so there is no cadence to report.
    return std::nullopt;
  }

  if (const auto sep = body.find("--"); sep != std::string_view::npos) {
    const std::string_view map = body.substr(sep + 2);
    // A bad map slug refuses the whole name, so it is never passed off as a round without a map.
    if (!utils::is_kebab_slug(map)) return std::nullopt;
    out.map = std::string(map);
    body = body.substr(0, sep);
  }

  std::string_view cadence = body;
  // Tries the last two pieces together before the last one alone. For "x-2024-03" the joined text
  // is "2024-03" and the cadence would be "x"; testing "03" first could split a two-part period.
  // When neither reads as a period, as in "browser-verify", the whole body stays the cadence.
  if (const auto dash = body.rfind('-'); dash != std::string_view::npos) {
    const std::string_view a = body.substr(0, dash), b = body.substr(dash + 1);
    const auto inner = a.rfind('-');
    std::string joined;
    if (inner != std::string_view::npos) joined = std::string(a.substr(inner + 1)) + "-" + std::string(b);
    if (inner != std::string_view::npos && period_key(joined)) {
      out.period = joined;
      cadence = a.substr(0, inner);
    } else if (period_key(b)) {
      out.period = std::string(b);
      cadence = a;
    }
  }
  // A body such as "-2024" is all period and leaves no cadence.
  if (cadence.empty()) return std::nullopt;
  out.cadence = canonical_cadence(cadence);
  return out;
}

bool is_user_session_name(std::string_view name) {
  return name.starts_with("qbl-yours-") || name.starts_with("tv-yours-");
}

bool is_service_session_name(std::string_view name) {
  return name.starts_with("qbl-") || name.starts_with("tv-");
}

// Uses the user's runtime folder when that variable holds an absolute path, else the temporary
// folder with the user id in the name, so that users sharing it do not collide. The folder is made
// when missing and checked on each call; the answer is empty when it cannot be made or is not
// private to this user.
std::optional<std::filesystem::path> session_files_dir() {
  namespace fs = std::filesystem;
  fs::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    dir = fs::path(runtime) / "tavrin-sessions";
  } else {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    dir = temp / fmt::format("tavrin-sessions-{}", ::getuid());
  }
  const auto opened = platform::open_private_folder(dir, true);
  switch (opened.fault) {
    case platform::FolderFault::none:
      return dir;
    case platform::FolderFault::cannot_make:
      TV_WARN(kLog, "cannot create the session files folder {}: {}", dir.string(), std::strerror(opened.err));
      return std::nullopt;
    case platform::FolderFault::cannot_close:
      TV_ERROR(kLog, "refusing the session files folder {}: it is open to others and cannot be closed",
               dir.string());
      return std::nullopt;
    default:
      TV_ERROR(kLog, "refusing the session files folder {}: it is a link, not a folder or not ours",
               dir.string());
      return std::nullopt;
  }
}

namespace {

constexpr std::string_view kVaultMarks = ".vaults";

}  // namespace

// The tag is a one-way hash, so the vault's path is kept in a file named after it. This is best
// effort: a failure is at most logged and the caller is not told.
void mark_session_files_vault(const std::string& tag, const std::filesystem::path& vault) {
  const auto dir = session_files_dir();
  const auto mark = utils::vault_mark_text(vault);
  // The tag becomes a file name below, and its fixed form rules out slashes and dots.
  if (!dir || !mark || !is_vault_tag(tag)) return;
  const std::filesystem::path marks = *dir / kVaultMarks;
  if (platform::open_private_folder(marks, true).fault != platform::FolderFault::none) {
    TV_WARN(kLog, "the session files' vault marks folder {} is refused", marks.string());
    return;
  }
  if (auto written = utils::write_if_changed_blocking(marks / tag, *mark); !written)
    TV_WARN(kLog, "the session files cannot be marked with the vault {}: {}", vault.string(),
            written.error().to_string());
}

// Collects the tags whose marked vault no longer exists. Whatever cannot be read or parsed is
// skipped, so in doubt a vault counts as still there.
std::set<std::string> gone_session_vault_tags() {
  std::set<std::string> gone;
  const auto dir = session_files_dir();
  if (!dir) return gone;
  // O_NOFOLLOW refuses a link in the folder's place, and the entries are then listed and read
  // through this descriptor, so they come from the folder that was opened. A missing folder simply
  // gives the empty set.
  const platform::OwnedFd marks(
      ::open((*dir / kVaultMarks).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!marks) return gone;
  for (const platform::FolderEntry& entry : platform::list_folder(marks.get())) {
    if (entry.type != platform::EntryType::file || !is_vault_tag(entry.name)) continue;
    const platform::FileRead read =
        platform::read_file_beneath(marks.get(), entry.name, {.limit = 8192, .text = true, .own = true});
    if (read.fault != platform::FileFault::none) continue;
    const auto mark = utils::parse_vault_mark(read.bytes);
    // The path in the mark must hash back to the file's own name, so a mark stored under another
    // vault's tag cannot declare that vault gone.
    if (mark && vault_path_fnv_tag(mark->vault) == entry.name && utils::vault_gone(*mark))
      gone.insert(entry.name);
  }
  return gone;
}

void unmark_session_files_vault(const std::string& tag) {
  const auto dir = session_files_dir();
  if (!dir || !is_vault_tag(tag)) return;
  std::error_code ec;
  // The error is dropped on purpose: a mark that is already missing is the wanted result.
  std::filesystem::remove(*dir / kVaultMarks / tag, ec);
}

std::optional<std::filesystem::path> session_layers_dir() {
  const std::filesystem::path dir = client::round_layers_folder(current_vault_session_folder().value_or(""));
  if (dir.empty()) {
    TV_WARN(kLog,
            "no folder for the rounds' layers: the app's data folder lies in the vault, and no runtime "
            "folder outside it is there to hold them");
    return std::nullopt;
  }
  std::error_code ec;
  // The error is not looked at here, because a missing parent makes the open below fail, and that
  // is reported.
  std::filesystem::create_directories(dir.parent_path(), ec);
  const auto opened = platform::open_private_folder(dir, true);
  if (opened.fault != platform::FolderFault::none) {
    TV_WARN(kLog,
            "refusing the rounds' layers folder {}: a link, not a folder of ours, or it cannot be made ({})",
            dir.string(), opened.err != 0 ? std::strerror(opened.err) : "not this user's own");
    return std::nullopt;
  }
  return dir;
}

namespace {
// Session names are joined onto folder paths. A slash or ".." would lead out of the folder, and an
// absolute name would replace it altogether.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}
}  // namespace

// Makes the folder when missing, unlike completion_sentinel_path, which only works out a path.
std::optional<std::filesystem::path> session_own_dir(std::string_view session) {
  if (!plain_file_name(session)) return std::nullopt;
  auto dir = session_files_dir();
  if (!dir) return std::nullopt;
  const std::filesystem::path own = *dir / std::string(session);
  if (const auto opened = platform::open_private_folder(own, true);
      opened.fault != platform::FolderFault::none) {
    if (opened.fault == platform::FolderFault::cannot_make)
      TV_WARN(kLog, "cannot create the session's own folder {}: {}", own.string(), std::strerror(opened.err));
    else
      TV_ERROR(kLog, "refusing the session's own folder {}: it is a link, not a folder or not ours",
               own.string());
    return std::nullopt;
  }
  return own;
}

std::optional<std::filesystem::path> browser_report_dir() {
  auto dir = session_files_dir();
  if (!dir) return std::nullopt;
  const std::filesystem::path reports = *dir / "browser-reports";
  if (platform::open_private_folder(reports, true).fault != platform::FolderFault::none) {
    TV_WARN(kLog, "cannot use the browser check's report folder {}", reports.string());
    return std::nullopt;
  }
  return reports;
}

bool is_browser_verify_session(std::string_view session) {
  return session.starts_with("qbl-browser-verify-") || session.starts_with("tv-browser-verify-");
}

// Answers a folder and the report's path beneath it. When the session has a space among the
// layers, that space is the folder; otherwise "/r/a.json" gives "/r" and "a.json". Only the file
// name of `report` is carried into the space.
ReportPlace browser_report_seen(std::string_view session, const std::filesystem::path& report) {
  if (plain_file_name(session))
    if (const auto layers = session_layers_dir()) {
      const std::filesystem::path space = services::round_take::round_space_place(*layers, session);
      if (!space.empty())
        return {space, std::filesystem::path(kBrowserReportSpaceFolder) / report.filename()};
    }
  return {report.parent_path(), report.filename()};
}

std::optional<std::filesystem::path> completion_sentinel_path(std::string_view session) {
  if (!plain_file_name(session)) return std::nullopt;
  auto dir = session_files_dir();
  if (!dir) return std::nullopt;
  return *dir / std::string(session) / "done";
}

// The round's own space is preferred only when the sentinel is already there. Otherwise the
// ordinary path comes back whether or not the file exists, so callers still have to test for it.
std::optional<std::filesystem::path> completion_sentinel_seen(std::string_view session) {
  if (!plain_file_name(session)) return std::nullopt;
  if (const auto layers = session_layers_dir()) {
    const std::filesystem::path own =
        services::round_take::round_space_place(*layers, session, kSessionSpaceFolder);
    std::error_code ec;
    // Looks at the entry itself without following it, so even a dangling link named "done" counts.
    // A failed look counts as absent.
    if (!own.empty() && std::filesystem::exists(std::filesystem::symlink_status(own / "done", ec)))
      return own / "done";
  }
  return completion_sentinel_path(session);
}

// Empty both for a name that does not read and for a round without a map; callers cannot tell the
// two apart.
std::optional<std::string> session_map_slug(std::string_view name) {
  auto parsed = parse_round_session_name(name);
  if (!parsed) return std::nullopt;
  return std::move(parsed->map);
}

std::optional<std::string> newest_round_session(const std::vector<std::string>& names) {
  // (readable, start time, name): a name that does not read sorts below every one that does.
  using Rank = std::tuple<bool, std::int64_t, std::string_view>;
  // Takes the name by reference because the rank keeps a view of it, which must stay valid as long
  // as the list does. Tuples compare from the left, so the text of the name only decides between
  // equal start times.
  const auto rank = [](const std::string& name) {
    const auto round = parse_round_session_name(name);
    return Rank(round.has_value(), round ? round->spawned_at : 0, name);
  };
  const std::string* best = nullptr;
  Rank best_rank;
  for (const std::string& name : names) {
    Rank r = rank(name);
    // Needs `best` as well, since best_rank means nothing before the first name is taken.
    if (best && r < best_rank) continue;
    best = &name;
    best_rank = r;
  }
  if (!best) return std::nullopt;
  // When no name reads as a round, the greatest by text is still returned; only an empty list
  // gives nothing.
  return *best;
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The tag and the time must stay the last two pieces, in this order, for the readers above to find
// them. The same kind, vault and second give the same name, so uniqueness is up to the caller.
std::string round_session_name(std::string_view kind, const std::filesystem::path& vault, std::int64_t at) {
  return fmt::format("qbl-{}-{}-{}", kind, vault_path_fnv_tag(vault), at);
}

}  // namespace tavrin::integrations::agents
