// The git importers: the commits of a repository (through the git command line, all branches)
// or of a saved log file become breadcrumb entries, one per commit, under a source key of the
// source's own, so two repositories' commits of one day each keep their day note.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/breadcrumb_source.h"
#include "services/importers/breadcrumb_data.h"
#include "services/importers/breadcrumb_writer.h"

namespace tavrin::services::importers {

// A git that runs longer than this is ended with its process group.
inline constexpr std::chrono::milliseconds kGitLogTimeLimit = std::chrono::minutes(30);

// One "%H|%aI|%s|%ae" line as an entry, or nothing: fewer than three parts, a hash seen before
// (every hash is remembered, even of lines left out), another author when `author_email` is
// set and not empty, or a date that is not RFC 3339. `date` and `tz` are the commit's own.
std::optional<BreadcrumbEntry> parse_git_log_line(std::string_view line,
                                                  const std::optional<std::string>& author_email,
                                                  std::string_view repo_name,
                                                  std::unordered_set<std::string>& seen_hashes);

// The entries of every line of a log (line feeds, a carriage return before one dropped), one
// per hash, ordered by `ts`.
std::vector<BreadcrumbEntry> git_log_entries(std::string_view log,
                                             const std::optional<std::string>& author_email,
                                             std::string_view repo_name);

// "git/<source id>".
std::string git_source_key(const models::BreadcrumbSource& source);

// `git --no-pager -C <path> log --format=%H|%aI|%s|%ae --all`, without the commits reachable from
// the tips the source's last import saw (kept in the per-vault cache folder). Errors:
// "Not a git repository: {path}", "Failed to run git log: {cause}", "git log failed: {stderr}"
// ("git log failed: timed out after 30 minutes" past the limit), or the writer's text. Blocking.
ImportResult import_git_repo(const models::BreadcrumbSource& source, const std::string& path,
                             const std::optional<std::string>& author_email,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir,
                             std::chrono::milliseconds time_limit = kGitLogTimeLimit);

// The same for a file of such lines; "Failed to read git log file: {cause}" when it cannot be
// read or is not UTF-8.
ImportResult import_git_log_file(const models::BreadcrumbSource& source, const std::string& path,
                                 const std::string& repo_name, const std::filesystem::path& registry_dir,
                                 const std::filesystem::path& notes_dir);

// The last component of the path, trailing separators ignored; "unknown-repo" when there is
// none or it is not UTF-8.
std::string git_repo_name(std::string_view path);

}  // namespace tavrin::services::importers
