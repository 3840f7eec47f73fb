#include "services/importers/transactions/git_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/error.h"
#include "platform/child_process.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/entry_order.h"
#include "services/importers/transactions/bank_csv.h"
#include "services/vault/git_command.h"
#include "services/vault_cache_dir.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

// "30 minutes"; a shorter limit (tests) in milliseconds.
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit >= std::chrono::minutes(1))
    return fmt::format("{} minutes", std::chrono::duration_cast<std::chrono::minutes>(limit).count());
  return fmt::format("{} ms", limit.count());
}

// Runs git with the limit; the error text of a failure, in the log's words.
Result<std::string> run_git(std::vector<std::string> argv, std::string input,
                            std::chrono::milliseconds time_limit) {
  platform::ChildSpec spec;
  // argv is {"git", "--no-pager", "-C", <repository>, …}: a folder a round may write.
  spec.env = vault::guarded_git_environment(argv.at(0), argv.at(3), time_limit);
  spec.argv = std::move(argv);
  if (!input.empty()) {
    spec.in = platform::Stream::pipe;
    spec.input = std::move(input);
  }
  // A hung repository (a stale lock on a network folder) must not stall every later source.
  spec.time_limit = time_limit;
  auto run = platform::run_child(spec);
  if (!run)
    return fail(run.error().kind(), fmt::format("Failed to run git log: {}", run.error().outermost()));
  if (run->timed_out)
    return fail(ErrorKind::timed_out, "git log failed: timed out after " + limit_text(time_limit));
  if (!run->success()) return fail("git log failed: " + text::utf8_lossy(run->err));
  return std::move(run->out);
}

// The commit ids at the branch and tag tips of the last import of a source, one per line.
std::filesystem::path git_tips_file(std::string_view source_id) {
  return services::vault_cache_dir() / "git-tips" / (std::string(source_id) + ".txt");
}

}  // namespace

std::string git_source_key(const models::BreadcrumbSource& source) {
  return "git/" + source.id;
}

std::vector<BreadcrumbEntry> git_log_entries(std::string_view log,
                                             const std::optional<std::string>& author_email,
                                             std::string_view repo_name) {
  std::unordered_set<std::string> seen;
  std::vector<BreadcrumbEntry> entries;
  for (std::size_t start = 0; start <= log.size();) {
    auto nl = log.find('\n', start);
    if (nl == std::string_view::npos) nl = log.size();
    std::string_view line = log.substr(start, nl - start);
    if (nl < log.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = parse_git_log_line(line, author_email, repo_name, seen))
      entries.push_back(std::move(*entry));
    start = nl + 1;
  }
  sort_entries_by_ts(entries);
  return entries;
}

std::optional<BreadcrumbEntry> parse_git_log_line(std::string_view line,
                                                  const std::optional<std::string>& author_email,
                                                  std::string_view repo_name,
                                                  std::unordered_set<std::string>& seen_hashes) {
  std::string_view parts[4];
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const auto bar = count < 3 ? line.find('|', start) : std::string_view::npos;
    parts[count++] = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (count < 3) return std::nullopt;
  if (!seen_hashes.emplace(parts[0]).second) return std::nullopt;
  if (author_email && !author_email->empty() && parts[3] != *author_email) return std::nullopt;
  auto when = timefmt::parse_rfc3339(parts[1]);
  if (!when) return std::nullopt;
  const auto& d = when->wall.date;
  BreadcrumbEntry entry;
  entry.ts = when->instant().seconds;
  entry.source = "Git";
  entry.source_detail = repo_name;
  entry.date = fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  entry.hours = 0.0;
  entry.text = parts[2];
  entry.tz = utc_offset_text(when->offset_seconds);
  return entry;
}

std::string git_repo_name(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) return "unknown-repo";
  return std::string(last);
}

ImportResult import_git_repo(const models::BreadcrumbSource& source, const std::string& path,
                             const std::optional<std::string>& author_email,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir, std::chrono::milliseconds time_limit) {
  const std::filesystem::path repo(path);
  if (!utils::file_io::resolves(repo / ".git") && !utils::file_io::resolves(repo))
    return fail(ErrorKind::invalid_input, fmt::format("Not a git repository: {}", path));
  // New commits are those not reachable from the tips seen by the last import, whatever their
  // dates: a branch fetched later brings commits older than that import. The tips are read
  // before the log, so a commit made in between is listed now and again next time, where the
  // writer finds it stored already.
  auto tips = run_git({"git", "--no-pager", "-C", path, "rev-parse", "--all"}, {}, time_limit);
  if (!tips) return fail(tips.error());
  std::string seen;
  const auto tips_file = git_tips_file(source.id);
  if (auto stored = utils::file_io::read_text(tips_file, 1 << 24)) {
    for (std::size_t at = 0; at < stored->size();) {
      const auto nl = std::min(stored->find('\n', at), stored->size());
      const std::string_view id = std::string_view(*stored).substr(at, nl - at);
      // Ids only: the file is ours, yet a stray line must never become an option of git.
      if (!id.empty() && std::all_of(id.begin(), id.end(),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        seen.append("^").append(id).append("\n");
      at = nl + 1;
    }
  }
  // Tips of branches deleted and collected since are passed over (--ignore-missing).
  auto log = run_git({"git", "--no-pager", "-C", path, "log", "--format=%H|%aI|%s|%ae", "--all",
                      "--ignore-missing", "--stdin"},
                     std::move(seen), time_limit);
  if (!log) return fail(log.error());
  const auto entries = git_log_entries(text::utf8_lossy(*log), author_email, git_repo_name(path));
  auto written = write_breadcrumb_files(entries, {}, source, registry_dir, notes_dir, git_source_key(source));
  // Losing the tips only makes the next import read the whole log again.
  if (written && utils::file_io::make_dirs(tips_file.parent_path()))
    (void)utils::atomic_write_file_blocking(tips_file, *tips);
  return written;
}

ImportResult import_git_log_file(const models::BreadcrumbSource& source, const std::string& path,
                                 const std::string& repo_name, const std::filesystem::path& registry_dir,
                                 const std::filesystem::path& notes_dir) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return fail(text.error().kind(), "Failed to read git log file: " + text.error().outermost());
  const auto entries = git_log_entries(*text, std::nullopt, repo_name);
  return write_breadcrumb_files(entries, {}, source, registry_dir, notes_dir, git_source_key(source));
}

}  // namespace tavrin::services::importers
